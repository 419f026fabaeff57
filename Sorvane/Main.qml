// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Sorvane

// Sorvane's one window: the toolbar with the page switch above the organizer's page.
// Everything it shows and does comes from `view`.
ApplicationWindow {
    id: window

    required property DesktopView view
    readonly property color accent: UtilityStyle.teal

    title: "桌面整理器"
    width: 990
    height: 720
    // The page needs 760 × 540; the toolbar comes on top of that.
    minimumWidth: 760
    minimumHeight: 540 + toolbar.implicitHeight
    visible: true
    palette.highlight: accent

    header: ToolBar {
        id: toolbar
        objectName: "toolbar"

        Item {
            anchors.fill: parent

            SegmentedPicker {
                objectName: "pagePicker"
                anchors.centerIn: parent
                labels: window.view.pageLabels
                current: window.view.page
                accent: window.accent
                enabled: !window.view.busy
                opacity: enabled ? 1 : 0.5
                Accessible.name: "视图"
                onPicked: index => window.view.page = index
            }

            ToolButton {
                id: folderButton
                objectName: "openFolderButton"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "在文件管理器中查看目录"
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "在文件管理器中查看当前文件夹"
                onClicked: window.view.openFolder()
                contentItem: SymbolLabel {
                    symbol: "folder"
                    text: folderButton.text
                    color: UtilityStyle.primary
                    font.pixelSize: UtilityStyle.bodySize
                    Accessible.ignored: true
                }
                FocusRing {
                    parent: folderButton
                    shown: folderButton.visualFocus
                    controlRadius: 4
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+R"
        context: Qt.ApplicationShortcut
        enabled: window.view.page === 0 && !window.view.busy
        onActivated: window.view.scan()
    }

    DesktopContent {
        id: content
        anchors.fill: parent
        view: window.view
        accent: window.accent
    }

    ConfirmDialog {
        objectName: "applyDialog"
        anchors.centerIn: parent
        shown: window.view.showApply
        title: window.view.applyTitle
        message: window.view.applyMessage
        actionText: "移动选中项"
        // After the move the folder is scanned again: the focus goes to the new preview.
        focusAfter: content.previewList
        onAccepted: window.view.confirmApply()
        onDismissed: window.view.dismissApply()
    }

    ConfirmDialog {
        objectName: "restoreDialog"
        anchors.centerIn: parent
        shown: window.view.hasPendingRestore
        title: "撤销这次整理？"
        message: window.view.restoreMessage
        actionText: "移回原位置"
        focusAfter: content.historyList
        onAccepted: window.view.confirmRestore()
        onDismissed: window.view.dismissRestore()
    }

    IssueSheet {
        anchors.centerIn: parent
        view: window.view
        accent: window.accent
    }
}
