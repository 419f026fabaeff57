// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KestrumUI
import Pelmora

// The archive as a day-grouped list, newest first, with the day's header pinned at the
// top while its rows scroll; or, when nothing passes the filters, the empty state.
Item {
    id: timeline

    required property MainWindow controller
    readonly property NotifyStore store: controller.store

    ListView {
        id: list
        objectName: "recordList"
        anchors.fill: parent
        visible: timeline.store.filteredCount > 0
        clip: true
        spacing: 10
        topMargin: 18
        bottomMargin: 18
        leftMargin: 18
        rightMargin: 18
        reuseItems: true
        cacheBuffer: 400
        boundsBehavior: Flickable.StopAtBounds
        model: timeline.store.filteredRecords
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        // A keyboard list: Tab reaches it, the arrows move its current row (ringed, and
        // the row a screen reader reads), Home, End, PageUp and PageDown jump; Enter
        // copies the current row's event, the work of the copy button that shows only
        // under the pointer.
        activeFocusOnTab: true
        keyNavigationWraps: false
        highlightMoveDuration: 0
        Accessible.role: Accessible.List
        Accessible.name: "通知归档"
        readonly property int pageRows: Math.max(1, Math.floor(height / 60))
        function moveTo(row) {
            currentIndex = Math.max(0, Math.min(row, count - 1))
            positionViewAtIndex(currentIndex, ListView.Contain)
        }
        Keys.onPressed: (event) => {
            if (event.modifiers !== Qt.NoModifier)
                return
            if (event.key === Qt.Key_Home)
                list.moveTo(0)
            else if (event.key === Qt.Key_End)
                list.moveTo(list.count - 1)
            else if (event.key === Qt.Key_PageUp)
                list.moveTo(list.currentIndex - list.pageRows)
            else if (event.key === Qt.Key_PageDown)
                list.moveTo(list.currentIndex + list.pageRows)
            else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && list.currentItem !== null)
                (list.currentItem as NotificationRowView).copy()
            else
                return
            event.accepted = true
        }

        section.property: "day"
        section.criteria: ViewSection.FullString
        section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
        // Made from its own file: Qt 6.4 cannot make a section header from a component
        // bound to this file. The list owns it, so that the collector leaves it alone.
        section.delegate: Qt.createComponent("DayHeader.qml", Component.PreferSynchronous, list)

        // A new search shows its results from the newest on.
        Connections {
            target: timeline.store
            function onSearchTextChanged() { list.positionViewAtBeginning() }
        }

        delegate: NotificationRowView {
            width: list.width - list.leftMargin - list.rightMargin
            controller: timeline.controller
        }
    }

    Column {
        id: emptyState
        objectName: "emptyState"
        visible: timeline.store.filteredCount === 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: 60
        width: Math.min(parent.width - 44, 520)
        spacing: 10
        readonly property bool archiveHasRecords: timeline.store.recordCount > 0
        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 30
            symbol: "tray"
            color: UtilityStyle.secondary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: emptyState.archiveHasRecords ? "当前过滤条件下没有记录" : "还没有归档到任何通知事件"
            font.pixelSize: UtilityStyle.fontSize(14)
            font.weight: Font.DemiBold
            color: UtilityStyle.primary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: emptyState.archiveHasRecords
                  ? "试试清空搜索词、切换到「全部」，或关闭「仅今天」。"
                  : "每个通知的投递/交互事件都会归档到这里——通知记录器不保存标题正文，但「谁在何时烦你」一目了然。"
            font.pixelSize: UtilityStyle.fontSize(12)
            color: UtilityStyle.secondary
        }
    }
}
