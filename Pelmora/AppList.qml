// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pelmora

// The sidebar's applications, "全部 App" first, as a keyboard list: Tab reaches it; the
// arrows, Home, End, PageUp and PageDown move its one current row, which is the
// selection ("全部 App" above the first application); Space does a click's work; the
// Menu key or Shift+F10 opens the current application's menu.
ListView {
    id: appList

    required property MainWindow controller
    readonly property NotifyStore store: controller.store

    clip: true
    spacing: 6
    leftMargin: 12
    rightMargin: 12
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    model: appList.store.appStats
    reuseItems: true
    activeFocusOnTab: true
    keyNavigationEnabled: false
    Accessible.role: Accessible.List
    Accessible.name: "按 App 过滤"

    // The current row follows the selection, whoever changed it.
    function syncCurrent() {
        currentIndex = appList.controller.selectedAppRow()
        if (currentIndex < 0)
            positionViewAtBeginning()
    }
    function moveTo(row) {
        appList.controller.selectAppRow(Math.max(-1, Math.min(row, count - 1)))
        syncCurrent()
        if (currentIndex >= 0)
            positionViewAtIndex(currentIndex, ListView.Contain)
    }
    readonly property int pageRows: Math.max(1, Math.floor(height / 50))
    Component.onCompleted: syncCurrent()
    onCountChanged: syncCurrent()
    Connections {
        target: appList.store
        function onSelectedBundleIDChanged() { appList.syncCurrent() }
    }
    Keys.onPressed: (event) => {
        const shiftF10 = event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier
        if (event.key === Qt.Key_Menu || shiftF10) {
            const row = appList.currentItem as AppRow
            if (row !== null && appList.currentIndex >= 0)
                row.openMenu(12, row.height / 2)
        } else if (event.modifiers !== Qt.NoModifier) {
            return
        } else if (event.key === Qt.Key_Up) {
            appList.moveTo(appList.currentIndex - 1)
        } else if (event.key === Qt.Key_Down) {
            appList.moveTo(appList.currentIndex + 1)
        } else if (event.key === Qt.Key_Home) {
            appList.moveTo(-1)
        } else if (event.key === Qt.Key_End) {
            appList.moveTo(appList.count - 1)
        } else if (event.key === Qt.Key_PageUp) {
            appList.moveTo(appList.currentIndex - appList.pageRows)
        } else if (event.key === Qt.Key_PageDown) {
            appList.moveTo(appList.currentIndex + appList.pageRows)
        } else if (event.key === Qt.Key_Space) {
            // A click's work: the current row is the selected one, and a click
            // on it (or on "全部 App") shows every application again.
            appList.moveTo(-1)
        } else {
            return
        }
        event.accepted = true
    }

    // Made from its own file: Qt 6.4 cannot make a header from a component bound to
    // this file. The list owns it, so that the collector leaves it alone.
    header: Qt.createComponent("AllAppsRow.qml", Component.PreferSynchronous, appList)
    delegate: AppRow {
        width: appList.width - 24
        controller: appList.controller
    }
}
