// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI

// The ring drawn around a control that has the keyboard focus: a 2-pixel line in the
// desktop's highlight colour, 2 pixels outside the control's edge, following its corner
// radius. Controls show it while their focus came from the keyboard (`visualFocus`); a
// list shows it while it has the focus at all, since its current row is where keys act.
// It takes no input and is hidden from accessibility.
Rectangle {
    id: ring

    property bool shown: false
    property real controlRadius: 0
    property real gap: 2

    anchors.fill: parent
    anchors.margins: -gap - border.width
    radius: controlRadius > 0 ? controlRadius + gap + border.width : 0
    color: "transparent"
    border.width: 2
    border.color: UtilityStyle.focusRing
    antialiasing: true
    visible: shown
    z: 100
    Accessible.ignored: true
}
