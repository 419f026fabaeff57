// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import KestrumUI

// The body of a DataTable as a keyboard list: one delegate per row, the caller's. Tab
// reaches the list; the one current row is the caller's selection (`selectedRow`), and it
// holds the focus inside the list, so that it is also what a screen reader reads. The
// keys are ListKeys's: a move asks for another row (moveRequested) and brings it into
// view; Space asks to toggle the row's check box (toggleRequested), Return or Enter for
// its default action (activated), Menu or Shift+F10 for its context menu (menuRequested),
// Right or Left to open or close it (openRequested), where rows are a tree's branches.
// The caller's state decides; the list follows `selectedRow`.
//
// Delegates read the row's text from the model and give it as their accessible name,
// with the role ListItem and `selected` set for the selected row.
ListView {
    id: list

    required property int selectedRow
    property string accessibleName
    // The height of one row, which PageUp and PageDown count in.
    property real rowHeight: 26
    readonly property int pageRows: Math.max(1, Math.floor(height / rowHeight) - 1)
    // Set by takeFocus() while the list is hidden: it takes the focus once it shows.
    property bool focusWhenShown: false

    signal moveRequested(int row)
    signal toggleRequested(int row)
    signal activated(int row)
    signal menuRequested(int row)
    signal openRequested(int row, bool open)

    // Gives the list the focus now, or as soon as it shows (a list that an operation
    // emptied comes back once it is refilled).
    function takeFocus() {
        if (visible && count > 0) {
            forceActiveFocus(Qt.OtherFocusReason)
        } else {
            focusWhenShown = true
        }
    }
    onVisibleChanged: showFocus()
    onCountChanged: showFocus()
    function showFocus() {
        if (focusWhenShown && visible && count > 0) {
            focusWhenShown = false
            forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    currentIndex: selectedRow
    // The current row holds the focus within the list, so that the list's focus is the
    // row's, for assistive technology too.
    onCurrentItemChanged: if (currentItem) currentItem.focus = true
    activeFocusOnTab: true
    keyNavigationEnabled: false
    highlightFollowsCurrentItem: false
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Accessible.role: Accessible.List
    Accessible.name: accessibleName

    Keys.onPressed: event => {
        const command = ListKeys.command(event.key, event.modifiers)
        if (command === ListKeys.None)
            return
        event.accepted = true
        if (command === ListKeys.Move) {
            const row = ListKeys.target(event.key, selectedRow, count, pageRows)
            if (row >= 0) {
                moveRequested(row)
                positionViewAtIndex(row, ListView.Contain)
            }
        } else if (selectedRow >= 0) {
            if (command === ListKeys.Toggle)
                toggleRequested(selectedRow)
            else if (command === ListKeys.Activate)
                activated(selectedRow)
            else if (command === ListKeys.Menu)
                menuRequested(selectedRow)
            else
                openRequested(selectedRow, command === ListKeys.Open)
        }
    }

    FocusRing {
        // On the list itself, not on its scrolling content.
        parent: list
        objectName: "listFocusRing"
        shown: list.activeFocus
        controlRadius: 3
        // Inside: the table's frame clips what lies outside.
        gap: -2
    }
}
