import QtQuick
import DesignSystem

// A status dot in an 18 × 18 box: an 8 × 8 glowing core, and, when it appears while
// `isAnimating`, a halo that grows from the core to the box and fades, again and again.
// A dot that starts animating only after it appeared stays still.
Item {
    id: dot

    property color color: PLPalette.connectedPrimary
    property bool isAnimating: false
    // Set once, at first appearance; from then on the repeating animation drives the halo.
    property bool expanded: false
    readonly property bool pulsing: halo.visible

    implicitWidth: 18
    implicitHeight: 18

    Rectangle {
        id: halo
        objectName: "halo"
        visible: dot.isAnimating && dot.expanded
        anchors.centerIn: parent
        width: 8 + 10 * progress
        height: width
        radius: width / 2
        color: dot.color
        opacity: 0.42 * (1 - progress)
        property real progress: 0
        NumberAnimation on progress {
            running: halo.visible
            from: 0
            to: 1
            duration: 1800
            easing.type: Easing.OutCubic
            loops: Animation.Infinite
        }
    }
    // The glow: two faint rings of the dot's colour.
    Rectangle {
        anchors.centerIn: parent
        width: 14; height: 14; radius: 7
        color: PLPalette.withOpacity(dot.color, 0.18)
    }
    Rectangle {
        anchors.centerIn: parent
        width: 11; height: 11; radius: 5.5
        color: PLPalette.withOpacity(dot.color, 0.3)
    }
    Rectangle {
        objectName: "core"
        anchors.centerIn: parent
        width: 8
        height: 8
        radius: 4
        color: dot.color
        antialiasing: true
    }

    Component.onCompleted: if (isAnimating) expanded = true
}
