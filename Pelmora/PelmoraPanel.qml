import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI

// The panel that drops from the tray icon: today's count, whether the event streams can
// be read, the eight newest records, and refresh, the main window and quitting. A new
// panel is made at every opening; it keeps no state of its own.
Window {
    id: panel

    required property QtObject app
    readonly property QtObject store: app.store

    readonly property color accentCyan: Qt.rgba(0.18, 0.76, 0.98, 1)
    readonly property color accentIndigo: Qt.rgba(0.38, 0.54, 0.98, 1)
    readonly property color accentViolet: Qt.rgba(0.62, 0.45, 0.98, 1)
    readonly property color warningPrimary: Qt.rgba(0.98, 0.66, 0.16, 1)
    readonly property color textPrimary: "#1d1d24"
    readonly property color textSecondary: "#5f6170"
    readonly property color textTertiary: "#8a8c99"

    width: 340
    height: 440
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    title: "Pelmora"

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "#f4f4f8"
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
            Rectangle {
                objectName: "todayBadge"
                implicitWidth: badgeText.implicitWidth + 16
                implicitHeight: badgeText.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(panel.accentCyan.r, panel.accentCyan.g, panel.accentCyan.b, 0.16)
                border.color: Qt.rgba(panel.accentCyan.r, panel.accentCyan.g, panel.accentCyan.b, 0.45)
                border.width: 0.75
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "今日 " + panel.store.todayCount
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Qt.darker(panel.accentCyan, 1.6)
                }
            }
        }

        // Body: the status card, the newest records or the empty line
        Rectangle {
            objectName: "statusCard"
            visible: panel.store.accessStatus !== "granted"
            Layout.fillWidth: true
            implicitHeight: statusRow.implicitHeight + 20
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.7)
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
                Button {
                    objectName: "statusButton"
                    text: panel.store.accessStatus === "denied" ? "去授权" : "重试"
                    font.pixelSize: 12
                    onClicked: {
                        if (panel.store.accessStatus === "denied")
                            panel.store.openFDASettings()
                        else
                            panel.app.refreshNow()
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
                    Image {
                        readonly property string iconSource: panel.store.appIconSource(parent.bundleID)
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        sourceSize: Qt.size(40, 40)
                        source: iconSource.length > 0 ? Symbols.applicationIconUrl(iconSource)
                                                      : Symbols.url("app")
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
            Button {
                objectName: "refreshButton"
                text: "刷新"
                icon.source: Symbols.url("arrow.clockwise")
                font.pixelSize: 12
                onClicked: panel.app.refreshNow()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "openButton"
                text: "打开通知中心"
                icon.source: Symbols.url("macwindow", "white")
                font.pixelSize: 12
                palette.buttonText: "white"
                background: Rectangle {
                    radius: height / 2
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: panel.accentIndigo }
                        GradientStop { position: 1; color: Qt.rgba(panel.accentIndigo.r, panel.accentIndigo.g, panel.accentIndigo.b, 0.8) }
                    }
                }
                onClicked: {
                    panel.store.requestOpenMainWindow()
                    panel.app.closePanel()
                }
            }
            Button {
                objectName: "quitButton"
                icon.source: Symbols.url("power")
                ToolTip.visible: hovered
                ToolTip.text: "退出 Pelmora"
                Accessible.name: "退出 Pelmora"
                onClicked: panel.app.quit()
            }
        }
    }
}
