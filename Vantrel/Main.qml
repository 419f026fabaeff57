// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Vantrel

// Vantrel's one window: the toolbar above the process page. Everything it shows and
// does comes from `view`.
ApplicationWindow {
    id: window

    required property ProcessView view
    readonly property color accent: UtilityStyle.indigo

    title: "后台管理器"
    width: 1060
    height: 740
    // The page needs 760 × 555; the toolbar comes on top of that.
    minimumWidth: 760
    minimumHeight: 555 + toolbar.implicitHeight
    visible: true

    header: ToolBar {
        id: toolbar
        objectName: "toolbar"

        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 12
            spacing: 4

            Item { Layout.fillWidth: true }

            ToolbarButton {
                id: refreshButton
                objectName: "refreshButton"
                text: "立即刷新"
                symbol: "arrow.clockwise"
                help: "立即刷新"
                // Dimmed only for a refresh that takes noticeably long. The loop refreshes
                // every two seconds in some milliseconds; dimming the button for those
                // would draw the window twice more each time. A click in between does
                // nothing: a refresh never starts while one runs.
                property bool dimmed: false
                enabled: !dimmed
                onClicked: window.view.refresh()

                Timer {
                    id: dimLater
                    interval: 300
                    onTriggered: refreshButton.dimmed = true
                }
                Connections {
                    target: window.view
                    function onUpdatingChanged() {
                        if (window.view.updating) {
                            dimLater.restart()
                        } else {
                            dimLater.stop()
                            refreshButton.dimmed = false
                        }
                    }
                }
            }
            ToolbarButton {
                objectName: "pauseButton"
                text: window.view.pauseTitle
                symbol: window.view.pauseSymbol
                help: window.view.pauseTitle
                onClicked: window.view.togglePaused()
            }
            ToolbarButton {
                objectName: "loginItemsButton"
                visible: window.view.loginItemsAvailable
                text: "自动启动设置"
                symbol: "gearshape"
                help: "在桌面设置中查看登录时自动启动的程序"
                onClicked: window.view.openLoginItems()
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+R"
        context: Qt.ApplicationShortcut
        onActivated: window.view.refresh()
    }

    ProcessPage {
        id: page
        anchors.fill: parent
        view: window.view
        accent: window.accent
    }

    ConfirmDialog {
        objectName: "confirmationDialog"
        anchors.centerIn: parent
        shown: window.view.hasTermination
        title: "确认结束进程？"
        message: window.view.confirmationMessage
        actionText: window.view.confirmationAction
        destructive: true
        focusAfter: page.processList
        onAccepted: window.view.confirmTermination()
        onDismissed: window.view.dismissTermination()
    }

    component ToolbarButton: ToolButton {
        id: button
        required property string symbol
        required property string help

        Accessible.name: text
        Accessible.description: AccessibleText.describe(enabled, help !== text ? help : "")
        ToolTip.visible: hovered && help.length > 0
        ToolTip.delay: 600
        ToolTip.text: help

        contentItem: SymbolLabel {
            symbol: button.symbol
            text: button.text
            color: UtilityStyle.primary
            opacity: button.enabled ? 1 : 0.4
            font.pixelSize: UtilityStyle.bodySize
            Accessible.ignored: true
        }
        FocusRing {
            parent: button
            shown: button.visualFocus
            controlRadius: 4
        }
    }
}
