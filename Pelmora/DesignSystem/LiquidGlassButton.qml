import QtQuick
import QtQuick.Controls
import KestrumUI
import DesignSystem

// A button in Pelmora's glass style: a capsule behind a label (a symbol and a text, or
// either alone). Prominent buttons are filled with a gradient of `tint` and carry a
// white label; the others are a translucent capsule with the primary text colour.
// Compact buttons use smaller text and padding. Pressing shrinks the button a little.
// Without a text the button shows its symbol and offers `help` as its tool tip.
AbstractButton {
    id: button

    property bool prominent: false
    property color tint: PLPalette.accentIndigo
    property bool compact: false
    property string symbol
    property string help
    property bool fillWidth: false

    readonly property real labelSize: compact ? 11.5 : 12.5
    readonly property color labelColor: prominent ? "white" : PLPalette.primary

    horizontalPadding: compact ? 11 : 14
    verticalPadding: compact ? 5.5 : 7.5
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus
    font.pixelSize: labelSize
    font.weight: Font.DemiBold

    scale: down ? 0.965 : 1
    opacity: (down ? 0.9 : 1) * (enabled ? 1 : 0.45)
    // A quick spring that barely overshoots (response about 0.22 s).
    Behavior on scale {
        SpringAnimation { spring: 5; damping: 0.5; epsilon: 0.001 }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text.length > 0 ? text : help
    ToolTip.visible: hovered && help.length > 0
    ToolTip.delay: 600
    ToolTip.text: help

    contentItem: Item {
        readonly property Item shown: button.symbol.length > 0 ? label : plain
        implicitWidth: shown.implicitWidth
        implicitHeight: Math.max(shown.implicitHeight, button.labelSize + 2)
        SymbolLabel {
            id: label
            visible: button.symbol.length > 0
            anchors.centerIn: parent
            symbol: button.symbol
            text: button.text
            color: button.labelColor
            spacing: button.text.length > 0 ? 5 : 0
            font: button.font
        }
        // A text alone, without the room a symbol would take.
        Text {
            id: plain
            visible: button.symbol.length === 0
            anchors.centerIn: parent
            text: button.text
            color: button.labelColor
            font: button.font
        }
    }

    background: Item {
        implicitHeight: 20
        LayeredShadow {
            anchors.fill: parent
            radius: height / 2
            color: button.prominent ? PLPalette.withOpacity(button.tint, 0.28) : Qt.rgba(0, 0, 0, 0.10)
            blur: button.prominent ? 8 : 4
            offsetY: 2
        }
        Rectangle {
            objectName: "capsule"
            anchors.fill: parent
            radius: height / 2
            antialiasing: true
            visible: button.prominent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: button.tint }
                GradientStop { position: 1; color: PLPalette.withOpacity(button.tint, 0.8) }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            antialiasing: true
            visible: !button.prominent
            color: PLPalette.ultraThinMaterial
        }
        Rectangle {
            // The second fill of the translucent kind.
            anchors.fill: parent
            radius: height / 2
            visible: !button.prominent
            color: Qt.rgba(1, 1, 1, button.hovered ? 0.16 : 0.08)
            antialiasing: true
        }
        GradientRing {
            anchors.fill: parent
            radius: height / 2
            borderWidth: 0.85
            x1: 0; y1: 0; x2: 0; y2: height
            startColor: Qt.rgba(1, 1, 1, button.prominent ? 0.55 : 0.34)
            endColor: Qt.rgba(1, 1, 1, button.prominent ? 0.16 : 0.10)
        }
    }
}
