// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// The panel that drops from the tray icon: today's count, whether the event streams can
// be read, the eight newest records, and refresh, the main window and quitting. A new
// panel is made at every opening; it keeps no state of its own.
//
// It opens with a short fade and slide out of the tray's side and leaves the same way
// when `shown` turns false. Only its drawing moves: the window takes the keyboard focus
// as soon as it is shown, not when the animation ends.
Window {
    id: panel

    required property PelmoraAppDelegate app
    readonly property NotifyStore store: app.store

    property bool shown: true
    readonly property int enterDuration: 180
    readonly property int leaveDuration: 140
    // How far the content slides, from the tray's side.
    readonly property real slideDistance: 10
    // 0 while away, 1 while fully shown.
    property real reveal: 0
    Component.onCompleted: reveal = Qt.binding(() => panel.shown ? 1 : 0)
    Behavior on reveal {
        NumberAnimation {
            duration: panel.shown ? panel.enterDuration : panel.leaveDuration
            easing.type: panel.shown ? Easing.OutCubic : Easing.InCubic
        }
    }

    readonly property color accentViolet: PLPalette.accentViolet
    readonly property color warningPrimary: PLPalette.warningPrimary
    readonly property color textPrimary: UtilityStyle.primary
    readonly property color textSecondary: UtilityStyle.secondary
    readonly property color textTertiary: UtilityStyle.tertiary

    // An application's icon as an image URL, or "" for an unknown application.
    function iconUrl(bundleID) {
        const source = panel.store.appIconSource(bundleID)
        return source.length > 0 ? Symbols.applicationIconUrl(source) : ""
    }

    width: 340
    height: 440
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    title: "Pelmora"

    // Escape closes the panel, as it closes any popover; the window manager gives the
    // focus back to the window that had it.
    Shortcut {
        sequence: "Escape"
        onActivated: panel.app.statusBar.closePanel()
    }

    Item {
        id: sheet
        objectName: "panelSheet"
        anchors.fill: parent
        opacity: panel.reveal
        transform: Translate { y: -(1 - panel.reveal) * panel.slideDistance }

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: UtilityStyle.windowBase
            border.color: Qt.rgba(0, 0, 0, 0.12)
            border.width: 1
        }

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12

            // Header
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                SymbolImage { symbol: "bell.badge.fill"; color: panel.accentViolet; size: 17 }
                Text {
                    text: "Pelmora"
                    font.pixelSize: UtilityStyle.fontSize(15)
                    font.bold: true
                    color: panel.textPrimary
                }
                Item { Layout.fillWidth: true }
                GlassBadgePill {
                    objectName: "todayBadge"
                    text: "今日 " + panel.store.todayCount
                    tint: PLPalette.accentCyan
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // Body: the status card, the newest records or the empty line
            Rectangle {
                objectName: "statusCard"
                visible: !panel.store.access.connected
                Layout.fillWidth: true
                implicitHeight: statusRow.implicitHeight + 20
                radius: 12
                color: UtilityStyle.regularMaterial
                border.color: Qt.rgba(0, 0, 0, 0.06)
                RowLayout {
                    id: statusRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    SymbolImage { symbol: "lock.shield.fill"; color: panel.warningPrimary; size: 16 }
                    Text {
                        Layout.fillWidth: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: panel.store.accessHeadline
                        font.pixelSize: UtilityStyle.fontSize(12)
                        font.weight: Font.Medium
                        color: panel.textPrimary
                        elide: Text.ElideRight
                    }
                    GlassButton {
                        objectName: "statusButton"
                        compact: true
                        text: panel.store.access.panelActionText
                        onClicked: panel.store.access.primaryAction()
                    }
                }
            }

            Text {
                objectName: "recorderLine"
                visible: !panel.store.recording.running
                Layout.fillWidth: true
                text: panel.store.recording.panelLine
                font.pixelSize: UtilityStyle.fontSize(11)
                color: panel.warningPrimary
                elide: Text.ElideRight
            }

            ColumnLayout {
                objectName: "recentList"
                Accessible.role: Accessible.List
                Accessible.name: "最新通知"
                visible: panel.store.access.connected && panel.store.recordCount > 0
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: panel.store.recentRecords
                    delegate: RowLayout {
                        id: recent
                        required property string bundleID
                        required property string displayName
                        required property bool isInteraction
                        required property string timeOfDay
                        Layout.fillWidth: true
                        spacing: 8
                        readonly property string name: recent.displayName.replace(/[\r\n\u2028\u2029]+/g, " ")
                        readonly property string kind: recent.isInteraction ? "发生了交互" : "发来一条通知"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: recent.name + "，" + recent.kind + "，" + recent.timeOfDay
                        BundleIconView {
                            size: 20
                            bundleID: recent.bundleID
                            iconProvider: panel.iconUrl
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            Text {
                                Layout.fillWidth: true
                                text: recent.name
                                font.pixelSize: UtilityStyle.fontSize(12)
                                font.weight: Font.DemiBold
                                color: panel.textPrimary
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Text {
                                text: recent.kind
                                font.pixelSize: UtilityStyle.fontSize(11)
                                color: panel.textSecondary
                            }
                        }
                        Text {
                            Layout.leftMargin: 4
                            text: recent.timeOfDay
                            font.pixelSize: UtilityStyle.fontSize(10)
                            font.family: "monospace"
                            color: panel.textTertiary
                        }
                    }
                }
            }

            Text {
                objectName: "emptyLine"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: panel.store.access.connected && panel.store.recordCount === 0
                text: "暂无通知归档"
                font.pixelSize: UtilityStyle.fontSize(12)
                color: panel.textSecondary
                topPadding: 8
                bottomPadding: 8
            }

            Text {
                objectName: "quietLine"
                visible: panel.app.quiet.available
                text: panel.app.quiet.summary
                font.pixelSize: UtilityStyle.fontSize(12)
                color: panel.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "missedLine"
                visible: text !== ""
                text: panel.app.quiet.missedSummary
                font.pixelSize: UtilityStyle.fontSize(12)
                color: panel.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item { Layout.fillHeight: true }

            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }

            // Footer
            RowLayout {
                Layout.fillWidth: true
                GlassButton {
                    objectName: "refreshButton"
                    compact: true
                    text: "刷新"
                    symbol: "arrow.clockwise"
                    onClicked: panel.app.menuHandler.refreshNow()
                }
                Item { Layout.fillWidth: true }
                GlassButton {
                    objectName: "openButton"
                    compact: true
                    prominent: true
                    tint: PLPalette.accentIndigo
                    text: "打开通知中心"
                    symbol: "macwindow"
                    onClicked: {
                        panel.store.requestOpenMainWindow()
                        panel.app.statusBar.closePanel()
                    }
                }
                GlassButton {
                    objectName: "quitButton"
                    compact: true
                    symbol: "power"
                    help: "退出 Pelmora"
                    onClicked: panel.app.quit()
                }
            }
        }
    }
}
