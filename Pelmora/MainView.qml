// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import KestrumUI
import DesignSystem
import Pelmora

// The main window's content: the sidebar, and the detail area with the toolbar, today's
// figures and the timeline (or the permission page while the streams cannot be read),
// with the toast above it. Everything comes from the store and the window object.
Item {
    id: view

    required property MainWindow controller
    readonly property NotifyStore store: controller.store
    readonly property bool connected: store.access.connected
    // Decided by the first poll: nothing is shown in the main area before it ends.
    readonly property int page: store.recording.page

    property bool showSettingsPopover: false
    property bool showSystemNotifications: false
    property bool showClearConfirm: false
    // Set while a menu bar carries the window's shortcuts.
    property bool menuBarShortcuts: false

    // The menu commands' requests wait in the store until the view is built; the window
    // object carries them out and asks for the search focus here.
    Component.onCompleted: controller.viewAppeared()
    Connections {
        target: view.controller
        function onSearchFocusRequested() { toolbar.focusSearch() }
    }

    // Where the focus goes when a popover, the sheet or the confirmation closes: back to
    // the control that opened it, so that the keyboard carries on from there.
    function giveFocusBack(opener) {
        if (opener.visible && opener.enabled)
            opener.forceActiveFocus(Qt.PopupFocusReason)
    }

    function openSystemNotifications() {
        controller.openSystemNotifications()
        showSystemNotifications = true
    }

    // The window's background: its base, a violet glow from the top-leading corner and a
    // cyan one from the bottom-trailing corner.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: 0; centerY: 0; centerRadius: 520
                focalX: 0; focalY: 0; focalRadius: 0
                GradientStop { position: 0; color: UtilityStyle.withOpacity(PLPalette.accentViolet, 0.16) }
                GradientStop { position: 1; color: "transparent" }
            }
            PathSvg { path: "M0 0 H" + view.width + " V" + view.height + " H0 Z" }
        }
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: view.width; centerY: view.height; centerRadius: 480
                focalX: view.width; focalY: view.height; focalRadius: 0
                GradientStop { position: 0; color: UtilityStyle.withOpacity(PLPalette.accentCyan, 0.10) }
                GradientStop { position: 1; color: "transparent" }
            }
            PathSvg { path: "M0 0 H" + view.width + " V" + view.height + " H0 Z" }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            id: sidebar
            objectName: "sidebar"
            Layout.preferredWidth: 252
            Layout.fillHeight: true
            controller: view.controller
            onSystemNotificationsRequested: view.openSystemNotifications()
            onSettingsRequested: view.showSettingsPopover = !view.showSettingsPopover
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Qt.rgba(1, 1, 1, 0.12)
        }
        Item {
            id: detail
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                DetailToolbar {
                    id: toolbar
                    objectName: "toolbar"
                    Layout.fillWidth: true
                    Layout.leftMargin: 22
                    Layout.rightMargin: 22
                    Layout.topMargin: 14
                    Layout.bottomMargin: 10
                    controller: view.controller
                    ownsSearchShortcut: !view.menuBarShortcuts
                    onClearRequested: view.showClearConfirm = true
                }
                FiguresRow {
                    objectName: "figures"
                    visible: view.page === RecordingState.Timeline
                    Layout.fillWidth: true
                    Layout.leftMargin: 22
                    Layout.rightMargin: 22
                    Layout.bottomMargin: 10
                    controller: view.controller
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Qt.rgba(1, 1, 1, 0.1)
                }
                Timeline {
                    objectName: "timeline"
                    visible: view.page === RecordingState.Timeline
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    controller: view.controller
                }
                PermissionPage {
                    objectName: "permissionPage"
                    // Until the first poll has told, no page: the window opens before the
                    // streams are read.
                    visible: view.page === RecordingState.Access
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 22
                    controller: view.controller
                }
                FirstRunPage {
                    objectName: "firstRunPage"
                    visible: view.page === RecordingState.FirstRun
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 22
                    controller: view.controller
                }
                // The area before the first poll ends: empty, but filling it.
                Item {
                    visible: view.page === RecordingState.Waiting
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }

            Toast {
                objectName: "toast"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                shown: view.store.toastMessage !== null && view.store.toastMessage !== undefined
                message: shown ? view.store.toastMessage : ""
                isError: view.store.toastIsError
                confirmColor: PLPalette.connectedPrimary
                errorColor: PLPalette.dangerPrimary
            }
        }
    }

    SettingsPopoverView {
        id: settingsPopover
        objectName: "settingsPopover"
        store: view.store
        anchorItem: sidebar.settingsButton
        open: view.showSettingsPopover
        onDismissed: {
            view.showSettingsPopover = false
            view.giveFocusBack(sidebar.settingsButton)
        }
    }

    ConfirmDialog {
        objectName: "clearConfirmation"
        anchors.centerIn: parent
        shown: view.showClearConfirm
        title: "确定清空本地通知归档？"
        message: "只删除 Pelmora 自己保存的归档，不影响系统通知中心。"
        actionText: "清空全部历史"
        destructive: true
        onAccepted: {
            view.store.clearHistory()
            view.showClearConfirm = false
            view.giveFocusBack(toolbar.exportButton)
        }
        onDismissed: {
            view.showClearConfirm = false
            view.giveFocusBack(toolbar.exportButton)
        }
    }

    SystemNotificationView {
        objectName: "systemNotificationSheet"
        controller: view.controller
        sheet: view.controller.systemSheet
        open: view.showSystemNotifications && sheet !== null
        onDismissed: {
            view.showSystemNotifications = false
            view.controller.closeSystemNotifications()
            view.giveFocusBack(sidebar.systemNotificationsButton)
        }
    }
}
