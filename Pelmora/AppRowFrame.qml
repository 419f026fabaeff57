// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI
import DesignSystem

// A row of the sidebar's application list: a rounded hit shape, highlighted when
// selected and ringed while it has the keyboard focus. A screen reader reads it as a
// selectable list item named by `accessibleText`.
Rectangle {
    id: frame

    property bool selected: false
    property string accessibleText
    signal clicked()
    signal contextMenuRequested(real x, real y)

    implicitHeight: 44
    radius: 10
    color: selected ? UtilityStyle.withOpacity(PLPalette.accentCyan, 0.35)
                    : hover.hovered ? Qt.rgba(1, 1, 1, 0.18) : "transparent"

    FocusRing {
        shown: frame.activeFocus
        controlRadius: frame.radius
    }
    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: frame.clicked()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => frame.contextMenuRequested(point.position.x, point.position.y)
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleText
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.selectable: true
    Accessible.selected: selected
}
