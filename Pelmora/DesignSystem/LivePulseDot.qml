// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI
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
    // Whether the dot's window is on screen: a pulse nobody can see (the window hidden in
    // the tray, or minimized) would still wake the program 20 times a second.
    readonly property bool onScreen: Window.window !== null
                                     && Window.window.visibility !== Window.Hidden
                                     && Window.window.visibility !== Window.Minimized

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
        // Stepped at 20 frames a second rather than the display's rate: a fading halo
        // looks the same, and an idle window redraws a third as often.
        property real phase: 0
        readonly property real progress: 1 - Math.pow(1 - phase, 3) // ease-out
        Timer {
            objectName: "pulseTimer"
            interval: 50
            repeat: true
            running: halo.visible && dot.onScreen
            onTriggered: halo.phase = (halo.phase + 50 / 1800) % 1
        }
    }
    // The glow: two faint rings of the dot's colour.
    Rectangle {
        anchors.centerIn: parent
        width: 14; height: 14; radius: 7
        color: UtilityStyle.withOpacity(dot.color, 0.18)
    }
    Rectangle {
        anchors.centerIn: parent
        width: 11; height: 11; radius: 5.5
        color: UtilityStyle.withOpacity(dot.color, 0.3)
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
