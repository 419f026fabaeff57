import QtQuick
import QtQuick.Controls
import KestrumUI

// A capsule button with a symbol and an optional title, on a translucent fill; the
// prominent kind is filled with `accent`. Without a title it shows the symbol alone and
// `help` as its tool tip.
AbstractButton {
    id: button

    property string symbol
    property string help
    property string accessibleName: text
    property bool prominent: false
    property color accent: UtilityStyle.indigo

    readonly property color ink: prominent ? "white" : UtilityStyle.primary

    implicitWidth: Math.max(implicitHeight, label.implicitWidth + leftPadding + rightPadding)
    implicitHeight: 30
    leftPadding: text.length > 0 ? 14 : 8
    rightPadding: leftPadding
    opacity: enabled ? 1 : 0.45
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    ToolTip.visible: hovered && help.length > 0
    ToolTip.delay: 600
    ToolTip.text: help

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        SymbolLabel {
            id: label
            anchors.centerIn: parent
            symbol: button.symbol
            text: button.text
            color: button.ink
            spacing: button.text.length > 0 ? 6 : 0
            font.pixelSize: UtilityStyle.bodySize
            font.weight: button.prominent ? Font.DemiBold : Font.Normal
        }
    }

    background: Rectangle {
        radius: height / 2
        color: {
            if (button.prominent)
                return button.down ? Qt.darker(button.accent, 1.15) : button.accent
            const base = UtilityStyle.withOpacity(UtilityStyle.ink, button.down ? 0.14 : button.hovered ? 0.09 : 0.055)
            return base
        }
        border.width: button.prominent ? 0 : 1
        border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1)
        Rectangle {
            // The glass's lit upper edge.
            anchors.fill: parent
            anchors.margins: 1
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, button.prominent ? 0.22 : 0.5)
        }
    }
}
