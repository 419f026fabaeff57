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
                            Layout.fillWidth: true
                            text: sidebar.store.accessHeadline
                            font.pixelSize: UtilityStyle.fontSize(12)
                            font.weight: Font.DemiBold
                            color: UtilityStyle.primary
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "lastPolled"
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
                visible: sidebar.store.todayCount >= 1
                text: "今日 " + sidebar.store.todayCount
                font.pixelSize: UtilityStyle.fontSize(11)
                font.weight: Font.Medium
                color: PLPalette.accentCyan
            }
        }

        ListView {
            id: appList
            objectName: "appList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            leftMargin: 12
            rightMargin: 12
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            model: sidebar.store.appStats
            reuseItems: true
            header: Item {
                width: appList.width - 24
                height: allRow.height + 6
                AppRowFrame {
                    id: allRow
                    objectName: "allAppsRow"
                    width: parent.width
                    selected: sidebar.store.selectedBundleID === null
                    onClicked: sidebar.store.selectedBundleID = null
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 9
                        Rectangle {
                            Layout.preferredWidth: 26
                            Layout.preferredHeight: 26
                            radius: 7
                            color: UtilityStyle.withOpacity(PLPalette.accentCyan, 0.16)
                            SymbolImage {
                                anchors.centerIn: parent
                                size: 14
                                symbol: "tray.full.fill"
                                color: PLPalette.accentCyan
                            }
                        }
                        Text {
                            text: "全部 App"
                            font.pixelSize: UtilityStyle.fontSize(13)
                            font.weight: Font.DemiBold
                            color: UtilityStyle.primary
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            objectName: "recordTotal"
                            text: sidebar.store.recordCount
                            font.pixelSize: UtilityStyle.fontSize(11)
                            font.weight: Font.DemiBold
                            color: UtilityStyle.secondary
                        }
                    }
                }
            }
            delegate: AppRowFrame {
                id: appRow
                required property int index
                required property string bundleID
                required property string appName
                required property int total
                required property int today
                required property int interacted
                required property bool isMuted

                objectName: "appRow:" + bundleID
                width: appList.width - 24
                selected: sidebar.store.selectedBundleID === bundleID
                opacity: isMuted && !selected ? 0.55 : 1
                onClicked: sidebar.store.selectedBundleID = selected ? null : bundleID
                onContextMenuRequested: (x, y) => appMenu.popup(appRow, x, y)

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 9
                    BundleIconView {
                        size: 24
                        bundleID: appRow.bundleID
                        source: sidebar.controller.appIconUrl(appRow.bundleID)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            Layout.fillWidth: true
                            text: sidebar.controller.singleLine(appRow.appName.length > 0 ? appRow.appName : appRow.bundleID)
                            horizontalAlignment: Text.AlignLeft
                            textFormat: Text.PlainText
                            font.pixelSize: UtilityStyle.fontSize(13)
                            font.weight: Font.DemiBold
                            color: UtilityStyle.primary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            objectName: "appCounts"
                            Layout.fillWidth: true
                            text: (appRow.today < 1 ? "共 " + appRow.total
                                                    : "今日 " + appRow.today + " · 共 " + appRow.total)
                                  + (appRow.interacted >= 1 ? " · 点开 " + appRow.interacted : "")
                            font.pixelSize: UtilityStyle.fontSize(10)
                            font.family: "monospace"
                            color: UtilityStyle.secondary
                            elide: Text.ElideRight
                        }
                    }
                    SymbolImage {
                        objectName: "mutedSymbol"
                        visible: appRow.isMuted
                        size: 13
                        symbol: "eye.slash.fill"
                        color: UtilityStyle.secondary
                    }
                }

                Menu {
                    id: appMenu
                    objectName: "appMenu"
                    MenuItem {
                        text: "只看这个 App"
                        icon.source: Symbols.url("line.3.horizontal.decrease.circle")
                        onTriggered: sidebar.store.selectedBundleID = appRow.bundleID
                    }
                    MenuItem {
                        objectName: "muteItem"
                        text: appRow.isMuted ? "恢复显示" : "在归档中隐藏"
                        icon.source: Symbols.url(appRow.isMuted ? "eye" : "eye.slash.fill")
                        onTriggered: sidebar.store.toggleMute(appRow.bundleID)
                    }
                    MenuItem {
                        text: "复制 Bundle ID"
                        icon.source: Symbols.url("doc.on.doc")
                        onTriggered: sidebar.controller.copyBundleID(appRow.bundleID)
                    }
                }
            }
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

    // A row of the application list: a rounded hit shape, highlighted when selected.
    component AppRowFrame: Rectangle {
        id: frame
        property bool selected: false
        signal clicked()
        signal contextMenuRequested(real x, real y)
        implicitHeight: 44
        radius: 10
        color: selected ? UtilityStyle.withOpacity(PLPalette.accentCyan, 0.35)
                        : hover.hovered ? Qt.rgba(1, 1, 1, 0.18) : "transparent"
        HoverHandler { id: hover }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: frame.clicked()
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => frame.contextMenuRequested(point.position.x, point.position.y)
        }
        Accessible.role: Accessible.Button
    }
}
