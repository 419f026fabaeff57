// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A menu item that shows its action's shortcut at its trailing edge, as desktop menus do.
MenuItem {
    id: item

    readonly property string shortcutText: action && action.shortcut ? action.shortcut.toString() : ""

    implicitWidth: Math.max(200, leftPadding + implicitContentWidth + rightPadding)

    contentItem: RowLayout {
        spacing: 24
        Label {
            Layout.fillWidth: true
            // Clear of the check box of a checkable item.
            Layout.leftMargin: item.checkable && item.indicator ? item.indicator.width + item.spacing : 0
            text: item.text
            font: item.font
            color: item.palette.windowText
            elide: Text.ElideRight
        }
        Label {
            visible: item.shortcutText.length > 0
            text: item.shortcutText
            font: item.font
            color: item.palette.placeholderText
        }
    }
}
