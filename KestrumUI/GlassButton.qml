// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import KestrumUI

// The suite's capsule button: a label (a symbol and a text, or either alone) on a glass
// capsule. The prominent kind is filled with `tint`, running diagonally from the tint at
// the top-leading corner to the tint at 80 % at the bottom-trailing one, and carries a
// white label; the plain kind is a translucent capsule with the primary text colour.
// Compact buttons use smaller text and padding. Without a text the button shows its
// symbol and offers `help` as its tool tip.
//
// Pressing shrinks the button to 96.5 % and fades it to 90 %, and releasing brings it
// back, both moved by a spring of response 0.22 s and damping fraction 0.78: quick, with
// a slight overshoot.
AbstractButton {
    id: button

    property string symbol
    property string help
    property string accessibleName: text.length > 0 ? text : help
    property bool prominent: false
    property bool compact: false
    property color tint: UtilityStyle.indigo

    readonly property real labelSize: UtilityStyle.fontSize(compact ? 11.5 : 12.5)
    readonly property color labelColor: prominent ? "white" : UtilityStyle.primary

    // The press spring. `pressAmount` runs from 0 (released) to 1 (pressed); each change
    // of `down` starts the spring afresh from where the button is now.
    readonly property real springResponse: 0.22
    readonly property real springDamping: 0.78
    readonly property real pressedScale: 0.965
    readonly property real pressedOpacity: 0.9
    property real springFrom: 0
    property real springTo: 0
    property real springSeconds: 0
    readonly property real springSettle: UtilityStyle.springSettleTime(springResponse, springDamping)
    readonly property real pressAmount: springSeconds >= springSettle ? springTo
        : springFrom + (springTo - springFrom)
          * UtilityStyle.springProgress(springSeconds, springResponse, springDamping)

    horizontalPadding: compact ? 11 : 14
    verticalPadding: compact ? 5.5 : 7.5
    implicitWidth: Math.max(implicitHeight, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus
    font.pixelSize: labelSize
    font.weight: Font.DemiBold

    scale: 1 - (1 - pressedScale) * pressAmount
    opacity: (1 - (1 - pressedOpacity) * pressAmount) * (enabled ? 1 : 0.45)

    onDownChanged: {
        const now = pressAmount
        springFrom = now
        springTo = down ? 1 : 0
        springSeconds = 0
        spring.restart()
    }
    NumberAnimation {
        id: spring
        target: button
        property: "springSeconds"
        from: 0
        to: button.springSettle
        duration: 1000 * to
    }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    // An icon-only button reads its help as its name; a titled one offers it as well.
    Accessible.description: AccessibleText.describe(enabled, text.length > 0 ? help : "")
    ToolTip.visible: hovered && help.length > 0
    ToolTip.delay: 600
    ToolTip.text: help

    // A symbol and a text, or either alone, centred; without a symbol the text takes no
    // room for one.
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: Math.max(children[0].implicitHeight, button.labelSize + 2)
        SymbolLabel {
            anchors.centerIn: parent
            symbol: button.symbol
            text: button.text
            color: button.labelColor
            spacing: button.text.length > 0 ? 5 : 0
            font: button.font
            // The button reads its own name; its label would read it twice.
            Accessible.ignored: true
        }
    }

    background: Item {
        implicitHeight: 20
        LayeredShadow {
            anchors.fill: parent
            radius: height / 2
            color: button.prominent ? UtilityStyle.withOpacity(button.tint, 0.28) : Qt.rgba(0, 0, 0, 0.10)
            blur: button.prominent ? 8 : 4
            offsetY: 2
        }
        GradientShape {
            objectName: "prominentFill"
            anchors.fill: parent
            visible: button.prominent
            radius: height / 2
            startColor: button.tint
            endColor: UtilityStyle.withOpacity(button.tint, 0.8)
            // The bands run parallel to the other diagonal, so that the two named
            // corners get exactly the two colours whatever the button's proportions.
            readonly property real reach: width * width + height * height > 0
                ? 2 * width * height / (width * width + height * height) : 0
            x2: reach * height
            y2: reach * width
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            antialiasing: true
            visible: !button.prominent
            color: UtilityStyle.ultraThinMaterial
        }
        Rectangle {
            // The second fill of the translucent kind.
            anchors.fill: parent
            radius: height / 2
            visible: !button.prominent
            color: Qt.rgba(1, 1, 1, button.hovered ? 0.16 : 0.08)
            antialiasing: true
        }
        GradientShape {
            anchors.fill: parent
            radius: height / 2
            borderWidth: 0.85
            x2: 0
            y2: height
            startColor: Qt.rgba(1, 1, 1, button.prominent ? 0.55 : 0.34)
            endColor: Qt.rgba(1, 1, 1, button.prominent ? 0.16 : 0.10)
        }
        FocusRing {
            objectName: "focusRing"
            shown: button.visualFocus
            controlRadius: height / 2
        }
    }
}
