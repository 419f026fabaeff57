import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import DesignSystem

// The panel that drops from the tray icon: today's count, whether the event streams can
// be read, the eight newest records, and refresh, the main window and quitting. A new
// panel is made at every opening; it keeps no state of its own.
Window {
    id: panel

    required property QtObject app
    readonly property QtObject store: app.store

    readonly property color accentViolet: PLPalette.accentViolet
    readonly property color warningPrimary: PLPalette.warningPrimary
    readonly property color textPrimary: PLPalette.primary
    readonly property color textSecondary: PLPalette.secondary
    readonly property color textTertiary: PLPalette.tertiary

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

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: PLPalette.windowBase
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
                font.pixelSize: 15
                font.bold: true
                color: panel.textPrimary
            }
            Item { Layout.fillWidth: true }
            GlassBadgePill {
                objectName: "todayBadge"
                text: "今日 " + panel.store.todayCount
                tint: PLPalette.accentCyan
            }
        }

        // Body: the status card, the newest records or the empty line
        Rectangle {
            objectName: "statusCard"
            visible: panel.store.accessStatus !== "granted"
            Layout.fillWidth: true
            implicitHeight: statusRow.implicitHeight + 20
            radius: 12
            color: PLPalette.regularMaterial
            border.color: Qt.rgba(0, 0, 0, 0.06)
            RowLayout {
                id: statusRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                SymbolImage { symbol: "lock.shield.fill"; color: panel.warningPrimary; size: 16 }
                Text {
                    Layout.fillWidth: true
                    text: panel.store.accessHeadline
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: panel.textPrimary
                    elide: Text.ElideRight
                }
                LiquidGlassButton {
                    objectName: "statusButton"
                    compact: true
                    text: panel.store.accessStatus === "denied" ? "去授权" : "重试"
                    onClicked: {
                        if (panel.store.accessStatus === "denied")
                            panel.store.openFDASettings()
                        else
                            panel.app.menuHandler.refreshNow()
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "recentList"
            visible: panel.store.accessStatus === "granted" && panel.store.recordCount > 0
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: panel.store.recentRecords
                delegate: RowLayout {
                    required property string bundleID
                    required property string displayName
                    required property bool isInteraction
                    required property string timeOfDay
                    Layout.fillWidth: true
                    spacing: 8
                    BundleIconView {
                        size: 20
                        bundleID: parent.bundleID
                        iconProvider: panel.iconUrl
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            Layout.fillWidth: true
                            text: displayName.replace(/[\r\n\u2028\u2029]+/g, " ")
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: panel.textPrimary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            text: isInteraction ? "发生了交互" : "发来一条通知"
                            font.pixelSize: 11
                            color: panel.textSecondary
                        }
                    }
                    Text {
                        Layout.leftMargin: 4
                        text: timeOfDay
                        font.pixelSize: 10
                        font.family: "monospace"
                        color: panel.textTertiary
                    }
                }
            }
        }

        Text {
            objectName: "emptyLine"
            visible: panel.store.accessStatus === "granted" && panel.store.recordCount === 0
            text: "暂无通知归档"
            font.pixelSize: 12
            color: panel.textSecondary
            topPadding: 8
            bottomPadding: 8
        }

        Item { Layout.fillHeight: true }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }

        // Footer
        RowLayout {
            Layout.fillWidth: true
            LiquidGlassButton {
                objectName: "refreshButton"
                compact: true
                text: "刷新"
                symbol: "arrow.clockwise"
                onClicked: panel.app.menuHandler.refreshNow()
            }
            Item { Layout.fillWidth: true }
            LiquidGlassButton {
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
            LiquidGlassButton {
                objectName: "quitButton"
                compact: true
                symbol: "power"
                help: "退出 Pelmora"
                onClicked: panel.app.quit()
            }
        }
    }
}
