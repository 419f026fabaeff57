// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Sorvane

// The window's content, top to bottom: the header with the folder and its picker, the
// preview or the history page, and the notice of the last outcome.
Item {
    id: page

    required property DesktopView view
    required property color accent
    readonly property Item previewList: previewPage.previewList
    readonly property Item historyList: historyPage.historyList

    implicitWidth: 760
    implicitHeight: 540

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 25
        anchors.rightMargin: 25
        anchors.topMargin: 18
        anchors.bottomMargin: 18
        spacing: 15

        UtilityHeader {
            title: "桌面整理器"
            subtitle: page.view.folderSubtitle
            icon: "rectangle.3.group"
            tint: page.accent

            GlassButton {
                objectName: "chooseFolderButton"
                text: "选择文件夹"
                symbol: "folder.badge.plus"
                tint: page.accent
                enabled: !page.view.busy
                onClicked: page.view.openFolderPicker()
            }
        }

        PreviewPage {
            id: previewPage
            objectName: "previewPage"
            visible: page.view.page === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            view: page.view
            accent: page.accent
        }

        HistoryPage {
            id: historyPage
            objectName: "historyPage"
            visible: page.view.page === 1
            Layout.fillWidth: true
            Layout.fillHeight: true
            view: page.view
            accent: page.accent
        }

        RowLayout {
            objectName: "noticeRow"
            visible: page.view.hasNotice
            Layout.fillWidth: true
            spacing: 10

            UtilityNotice {
                objectName: "notice"
                Layout.alignment: Qt.AlignVCenter
                message: page.view.notice
                warning: page.view.warning
            }
            GlassButton {
                objectName: "issuesButton"
                visible: page.view.hasIssues
                text: "查看详情"
                tint: page.accent
                onClicked: page.view.openIssues()
            }
        }
    }
}
