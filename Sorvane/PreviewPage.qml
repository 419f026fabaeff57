// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Sorvane

// The preview page: the rule and the folder option with the scan button, the three
// figures of the last scan, the preview table (or a placeholder), and the choice with
// the button that starts the move.
ColumnLayout {
    id: root

    required property DesktopView view
    required property color accent
    // The preview's keyboard list, which takes the focus back after the move.
    readonly property Item previewList: previewTable.list

    spacing: 12

    // The figures' digits roll in when they change, except where Qt Quick draws in
    // software: there each frame of the roll repaints the window.
    readonly property int figureTransition: GraphicsInfo.api === GraphicsInfo.Software ? 0 : 350

    RowLayout {
        objectName: "controls"
        Layout.fillWidth: true
        spacing: 15
        enabled: !root.view.busy

        RowLayout {
            spacing: 8
            Text {
                text: "分类规则"
                color: UtilityStyle.primary
                font.pixelSize: UtilityStyle.bodySize
            }
            ComboBox {
                id: rulePicker
                objectName: "rulePicker"
                model: root.view.ruleLabels
                currentIndex: root.view.rule
                implicitContentWidthPolicy: ComboBox.WidestText
                font.pixelSize: UtilityStyle.bodySize
                Accessible.name: "分类规则"
                onActivated: index => root.view.rule = index
            }
        }

        CheckBox {
            id: includeFolders
            objectName: "includeFoldersBox"
            text: "包含文件夹"
            checked: root.view.includeFolders
            font.pixelSize: UtilityStyle.bodySize
            onToggled: root.view.includeFolders = checked
            Accessible.name: text
            Accessible.description: AccessibleText.describe(enabled, "包含普通子文件夹")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "包含普通子文件夹"
        }

        Switch {
            objectName: "autoTidySwitch"
            text: "自动整理"
            checked: root.view.autoTidy
            font.pixelSize: UtilityStyle.bodySize
            onToggled: root.view.autoTidy = checked
            Accessible.name: text
            Accessible.description: AccessibleText.describe(enabled)
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "新文件写完后自动移入「桌面分类」，登录后继续"
        }

        Item { Layout.fillWidth: true }

        BusyIndicator {
            objectName: "scanIndicator"
            visible: root.view.busy
            running: visible
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }

        GlassButton {
            objectName: "scanButton"
            text: "扫描"
            symbol: "arrow.clockwise"
            tint: root.accent
            onClicked: root.view.scan()
        }
    }

    RowLayout {
        objectName: "metrics"
        visible: root.view.hasPreview
        Layout.fillWidth: true
        spacing: 10

        UtilityMetric {
            objectName: "movableMetric"
            title: "待整理"
            value: root.view.movableText
            transitionDuration: root.figureTransition
            icon: "square.stack"
            tint: root.accent
        }
        UtilityMetric {
            objectName: "groupMetric"
            title: "分类"
            value: root.view.groupText
            transitionDuration: root.figureTransition
            icon: "folder"
            tint: root.accent
        }
        UtilityMetric {
            objectName: "skippedMetric"
            title: "跳过"
            value: root.view.skippedText
            transitionDuration: root.figureTransition
            icon: "arrow.turn.up.right"
            tint: root.accent
        }
    }

    EmptyState {
        objectName: "scanPlaceholder"
        visible: !root.view.hasPreview
        title: "预览桌面分类"
        symbol: "folder.badge.magnifyingglass"
        description: "先扫描查看文件去向，再确认要移动的项目。"

        GlassButton {
            objectName: "scanFolderButton"
            text: "扫描当前文件夹"
            prominent: true
            tint: root.accent
            enabled: !root.view.busy
            // The placeholder goes once the scan is shown: the focus moves on to the
            // preview rather than staying on a hidden button.
            onClicked: {
                const hadFocus = activeFocus
                root.view.scan()
                if (hadFocus)
                    previewTable.list.takeFocus()
            }
        }
    }

    EmptyState {
        objectName: "emptyPlaceholder"
        visible: root.view.hasPreview && !root.view.hasPreviewItems
        title: "当前没有可整理的项目"
        symbol: "tray"
        description: "可切换文件夹，或勾选「包含文件夹」。"
    }

    CellTable {
        id: previewTable
        objectName: "previewTable"
        visible: root.view.hasPreviewItems
        Layout.fillWidth: true
        Layout.fillHeight: true
        accessibleName: "整理预览表"
        model: root.view.previewRows
        columns: Array.from(root.view.previewColumns).map((title, c) => ({
            title: title, minimumWidth: [50, 180, 110, 65, 92][c], idealWidth: [50, 310, 135, 104, 110][c], growth: [0, 1, 0, 0, 0][c]
        }))
        checkColumn: true
        warningColumn: 2
        busy: root.view.busy
        selectedRow: root.view.focusedRow
        accent: root.accent
        onRowClicked: row => root.view.focusRow(row)
        onChecked: (row, on) => root.view.setRowChosen(row, on)
        // Return shows the item in the file manager, as "定位文件" does.
        onActivated: root.view.revealFocused()
        onMenuRequested: (row, at, position) => rowMenu.popup(at, position.x, position.y)
    }

    // The focused item's actions.
    Menu {
        id: rowMenu
        objectName: "previewRowMenu"
        MenuItem {
            text: root.view.focusedChosen ? "取消选中" : "选中"
            enabled: root.view.canChooseFocused
            onTriggered: root.view.setRowChosen(root.view.focusedRow, !root.view.focusedChosen)
        }
        MenuItem {
            text: "定位文件"
            enabled: root.view.hasFocused && !root.view.busy
            onTriggered: root.view.revealFocused()
        }
    }

    RowLayout {
        objectName: "choiceRow"
        visible: root.view.hasPreviewItems
        Layout.fillWidth: true
        spacing: 10

        GlassButton {
            objectName: "toggleAllButton"
            text: root.view.toggleAllTitle
            tint: root.accent
            enabled: root.view.canToggleAll
            onClicked: root.view.toggleAll()
        }
        Text {
            objectName: "chosenText"
            text: root.view.chosenText
            color: UtilityStyle.secondary
            font.pixelSize: UtilityStyle.calloutSize
        }
        Item { Layout.fillWidth: true }
        GlassButton {
            objectName: "revealButton"
            visible: root.view.hasFocused
            text: "定位文件"
            symbol: "arrow.up.right.square"
            tint: root.accent
            enabled: !root.view.busy
            onClicked: root.view.revealFocused()
        }
        GlassButton {
            objectName: "startButton"
            text: "开始整理"
            symbol: "arrow.right.circle"
            prominent: true
            tint: root.accent
            enabled: root.view.canStartApply
            onClicked: root.view.requestApply()
        }
    }
}
