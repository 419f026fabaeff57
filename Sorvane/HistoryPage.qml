// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Sorvane

// The history page: the applied batches, newest first (or a placeholder), and the
// buttons that reread the journal and undo the selected batch.
ColumnLayout {
    id: root

    required property DesktopView view
    required property color accent
    readonly property Item historyList: historyTable.list

    spacing: 10

    EmptyState {
        objectName: "historyPlaceholder"
        visible: !root.view.hasHistory
        title: "还没有整理记录"
        symbol: "clock.arrow.circlepath"
        description: "每次整理完成后，可在这里查看批次并撤销。"
    }

    CellTable {
        id: historyTable
        objectName: "historyTable"
        visible: root.view.hasHistory
        Layout.fillWidth: true
        Layout.fillHeight: true
        accessibleName: "整理历史表"
        model: root.view.historyRows
        columns: Array.from(root.view.historyColumns).map((title, c) => ({
            title: title, minimumWidth: [130, 200, 100][c], idealWidth: [160, 300, 115][c], growth: [0, 1, 0][c]
        }))
        busy: root.view.busy
        selectedRow: root.view.historySelectedRow
        accent: root.accent
        onRowClicked: row => root.view.selectHistoryRow(row)
        // Return asks to undo the batch; the confirmation opens on "取消".
        onActivated: if (root.view.canUndo) root.view.requestRestore()
        onMenuRequested: (row, at, position) => rowMenu.popup(at, position.x, position.y)
    }

    Menu {
        id: rowMenu
        objectName: "historyRowMenu"
        MenuItem {
            text: "撤销选中批次"
            enabled: root.view.canUndo
            onTriggered: root.view.requestRestore()
        }
    }

    RowLayout {
        objectName: "historyButtons"
        Layout.fillWidth: true
        spacing: 10

        BusyIndicator {
            objectName: "historyIndicator"
            visible: root.view.busy
            running: visible
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }
        GlassButton {
            objectName: "refreshHistoryButton"
            text: "刷新历史"
            symbol: "arrow.clockwise"
            tint: root.accent
            enabled: !root.view.busy
            onClicked: root.view.loadHistory()
        }
        Item { Layout.fillWidth: true }
        GlassButton {
            objectName: "undoButton"
            text: "撤销选中批次"
            symbol: "arrow.uturn.backward"
            prominent: true
            tint: root.accent
            enabled: root.view.canUndo
            onClicked: root.view.requestRestore()
        }
    }
}
