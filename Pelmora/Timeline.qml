// SPDX-License-Identifier: GPL-3.0-or-later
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

        section.property: "day"
        section.criteria: ViewSection.FullString
        section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
        section.delegate: Rectangle {
            id: header
            required property string section
            objectName: "dayHeader"
            width: list.width - list.leftMargin - list.rightMargin
            height: 30
            radius: 8
            // Nearly opaque: pinned at the top, the header lies over the rows that
            // scroll beneath it.
            color: Qt.rgba(UtilityStyle.windowBase.r, UtilityStyle.windowBase.g, UtilityStyle.windowBase.b, 0.94)
            border.width: 0.75
            border.color: Qt.rgba(1, 1, 1, 0.5)
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                spacing: 8
                Text {
                    text: header.section
                    font.pixelSize: UtilityStyle.fontSize(12)
                    font.bold: true
                    color: UtilityStyle.primary
                    anchors.baseline: count.baseline
                }
                Text {
                    id: count
                    // Read again whenever the rows change.
                    text: (timeline.controller.listRevision, timeline.controller.dayCount(header.section)) + " 条"
                    font.pixelSize: UtilityStyle.fontSize(11)
                    font.weight: Font.Medium
                    color: UtilityStyle.secondary
                }
            }
        }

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
            text: parent.archiveHasRecords ? "当前过滤条件下没有记录" : "还没有归档到任何通知事件"
            font.pixelSize: UtilityStyle.fontSize(14)
            font.weight: Font.DemiBold
            color: UtilityStyle.primary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: parent.archiveHasRecords
                  ? "试试清空搜索词、切换到「全部」，或关闭「仅今天」。"
                  : "每个通知的投递/交互事件都会归档到这里——通知记录器不保存标题正文，但「谁在何时烦你」一目了然。"
            font.pixelSize: UtilityStyle.fontSize(12)
            color: UtilityStyle.secondary
        }
    }
}
