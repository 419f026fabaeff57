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
    readonly property QtObject store: controller.store
    readonly property bool connected: store.accessStatus === "granted"

    property bool showSettingsPopover: false
    property bool showSystemNotifications: false
    property bool showClearConfirm: false

    // Menu commands ask through the store; the view acts on the request once and
    // resets it, on appearing and whenever a flag changes.
    function consumePendingRequests() {
        if (store.pendingSearchFocusRequest) {
            store.pendingSearchFocusRequest = false
            toolbar.focusSearch()
        }
        if (store.pendingExportRequest) {
            store.pendingExportRequest = false
            store.exportArchive("json")
        }
    }
    Component.onCompleted: consumePendingRequests()
    Connections {
        target: view.store
        function onPendingSearchFocusRequestChanged() { view.consumePendingRequests() }
        function onPendingExportRequestChanged() { view.consumePendingRequests() }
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
                GradientStop { position: 0; color: PLPalette.withOpacity(PLPalette.accentViolet, 0.16) }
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
                GradientStop { position: 0; color: PLPalette.withOpacity(PLPalette.accentCyan, 0.10) }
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
                    onClearRequested: view.showClearConfirm = true
                }
                FiguresRow {
                    objectName: "figures"
                    visible: view.connected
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
                    visible: view.connected
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    controller: view.controller
                }
                PermissionPage {
                    objectName: "permissionPage"
                    visible: !view.connected
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 22
                    controller: view.controller
                }
            }

            Toast {
                objectName: "toast"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                store: view.store
            }
        }
    }

    SettingsPopoverView {
        id: settingsPopover
        objectName: "settingsPopover"
        store: view.store
        anchorItem: sidebar.settingsButton
        open: view.showSettingsPopover
        onDismissed: view.showSettingsPopover = false
    }

    ClearConfirmation {
        objectName: "clearConfirmation"
        store: view.store
        open: view.showClearConfirm
        onDismissed: view.showClearConfirm = false
    }

    SystemNotificationView {
        objectName: "systemNotificationSheet"
        controller: view.controller
        sheet: view.controller.systemSheet
        open: view.showSystemNotifications && sheet !== null
        onDismissed: {
            view.showSystemNotifications = false
            view.controller.closeSystemNotifications()
        }
    }
}
