// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// The sidebar: the brand, the system notification button, the connection's status card,
// the applications with their counts (a filter), and the polling and settings buttons.
Rectangle {
    id: sidebar

    required property MainWindow controller
    readonly property NotifyStore store: controller.store
    readonly property bool connected: store.access.connected
    readonly property Item settingsButton: settingsButton
    readonly property Item systemNotificationsButton: systemNotificationsButton

    signal systemNotificationsRequested()
    signal settingsRequested()

    color: UtilityStyle.ultraThinMaterial

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Brand.
        RowLayout {
            Layout.topMargin: 38
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 12
            spacing: 9
            Rectangle {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                radius: 8
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: PLPalette.accentViolet }
                    GradientStop { position: 1; color: PLPalette.accentIndigo }
                }
                SymbolImage {
                    anchors.centerIn: parent
                    size: 15
                    symbol: "bell.badge.fill"
                    color: "white"
                }
            }
            ColumnLayout {
                spacing: 0
                Text {
                    text: "Pelmora"
                    font.pixelSize: UtilityStyle.fontSize(15)
                    font.bold: true
                    color: UtilityStyle.primary
                }
                Text {
                    text: "通知控制与历史"
                    font.pixelSize: UtilityStyle.fontSize(11)
                    color: UtilityStyle.secondary
                }
            }
            Item { Layout.fillWidth: true }
        }

        GlassButton {
            id: systemNotificationsButton
            objectName: "systemNotificationsButton"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 12
            prominent: true
            tint: PLPalette.accentViolet
            text: "系统通知管理"
            symbol: "bell.badge"
            onClicked: sidebar.systemNotificationsRequested()
        }

        // Status card.
        Rectangle {
            objectName: "statusCard"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 12
            implicitHeight: statusColumn.implicitHeight + 24
            radius: 14
            color: UtilityStyle.regularMaterial
            border.width: 0.75
            border.color: Qt.rgba(1, 1, 1, 0.22)

            ColumnLayout {
                id: statusColumn
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                RowLayout {
                    spacing: 8
                    // A new dot whenever the connection changes, so that a connection
                    // made after the window opened pulses from its appearance on.
                    Loader {
                        objectName: "statusDot"
                        Layout.alignment: Qt.AlignVCenter
                        sourceComponent: sidebar.store.recording.cardHealthy ? connectedDot : waitingDot
                    }
                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true
                        Text {
                            objectName: "statusHeadline"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            text: sidebar.store.accessHeadline
                            font.pixelSize: UtilityStyle.fontSize(12)
                            font.weight: Font.DemiBold
                            color: UtilityStyle.primary
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "lastPolled"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            text: sidebar.controller.lastPolledText
                            font.pixelSize: UtilityStyle.fontSize(11)
                            color: UtilityStyle.secondary
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "recorderStatus"
                            Layout.fillWidth: true
                            text: sidebar.store.recording.statusText
                            font.pixelSize: UtilityStyle.fontSize(11)
                            color: sidebar.store.recording.running ? UtilityStyle.secondary : PLPalette.warningPrimary
                            elide: Text.ElideRight
                        }
                        // Stays for the whole run: a toast could pass unseen.
                        Text {
                            objectName: "archiveNotice"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: sidebar.store.archiveNotice
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: PLPalette.warningPrimary
                            wrapMode: Text.Wrap
                        }
                    }
                }
                GlassButton {
                    objectName: "statusAction"
                    visible: sidebar.store.recording.cardActionShown
                    enabled: !sidebar.store.recording.busy
                    Layout.fillWidth: true
                    compact: true
                    prominent: true
                    tint: PLPalette.warningPrimary
                    text: sidebar.store.recording.cardActionText
                    symbol: sidebar.store.recording.cardActionSymbol
                    onClicked: sidebar.store.recording.cardAction()
                }
            }
        }

        RowLayout {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 6
            Text {
                text: "按 App 过滤"
                font.pixelSize: UtilityStyle.fontSize(11)
                font.weight: Font.DemiBold
                color: UtilityStyle.secondary
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "sidebarToday"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: sidebar.store.todayCount >= 1
                text: "今日 " + sidebar.store.todayCount
                font.pixelSize: UtilityStyle.fontSize(11)
                font.weight: Font.Medium
                color: PLPalette.accentCyan
            }
        }

        AppList {
            id: appList
            objectName: "appList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: sidebar.controller
        }

        // Bottom bar.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 8
            GlassButton {
                objectName: "refreshButton"
                compact: true
                symbol: "arrow.clockwise"
                help: "立即重新拉取通知事件流"
                onClicked: sidebar.store.pollOnce()
            }
            GlassButton {
                objectName: "rescanButton"
                compact: true
                symbol: "arrow.triangle.2.circlepath"
                help: "全量重扫事件流"
                onClicked: sidebar.store.rescanAll()
            }
            Item { Layout.fillWidth: true }
            GlassButton {
                id: settingsButton
                objectName: "settingsButton"
                compact: true
                symbol: "gearshape.fill"
                help: "偏好设置"
                onClicked: sidebar.settingsRequested()
            }
        }
    }

    Component {
        id: connectedDot
        LivePulseDot { color: PLPalette.connectedPrimary; isAnimating: true }
    }
    Component {
        id: waitingDot
        LivePulseDot { color: PLPalette.warningPrimary; isAnimating: false }
    }
}
