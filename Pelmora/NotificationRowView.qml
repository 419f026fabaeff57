import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// One archived notification event: the application's icon and name, the kind of event,
// the delivering agent and the bundle identifier, the time, and, while the pointer is
// over the row, a copy button. Every text stays on its line, whatever it holds.
Item {
    id: row

    required property MainWindow controller
    required property string id
    required property string bundleID
    required property string displayName
    required property string agent
    required property bool isInteraction
    required property int actionCode
    required property string timeOfDay

    readonly property string agentText: MainWindow.agentDisplay(agent)
    readonly property bool hovering: hover.hovered

    implicitHeight: content.implicitHeight + 18
    height: implicitHeight

    HoverHandler { id: hover }

    Rectangle {
        anchors.fill: parent
        radius: 13
        color: row.hovering ? PLPalette.withOpacity(PLPalette.ink, 0.06) : "transparent"
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 11

        BundleIconView {
            Layout.alignment: Qt.AlignVCenter
            Layout.topMargin: 1
            size: 26
            bundleID: row.bundleID
            source: row.controller.appIconUrl(row.bundleID)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 7
                Layout.fillWidth: true
                Text {
                    objectName: "displayName"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: MainWindow.singleLine(row.displayName)
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: PLPalette.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                }
                Rectangle {
                    objectName: "kindBadge"
                    readonly property color tint: row.isInteraction ? PLPalette.accentViolet : PLPalette.accentCyan
                    implicitWidth: kind.implicitWidth + 14
                    implicitHeight: kind.implicitHeight + 5
                    radius: height / 2
                    color: PLPalette.withOpacity(tint, 0.3)
                    border.width: 0.5
                    border.color: Qt.rgba(1, 1, 1, 0.4)
                    Text {
                        id: kind
                        objectName: "kindText"
                        anchors.centerIn: parent
                        text: MainWindow.kindText(row.isInteraction, row.actionCode)
                        font.pixelSize: 10
                        font.bold: true
                        color: Qt.darker(parent.tint, 1.35)
                    }
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            }
            RowLayout {
                spacing: 5
                Layout.fillWidth: true
                Text {
                    objectName: "agentText"
                    visible: row.agentText.length > 0
                    Layout.maximumWidth: 220
                    text: MainWindow.singleLine(row.agentText)
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: PLPalette.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    visible: row.agentText.length > 0
                    text: "·"
                    font.pixelSize: 11
                    color: PLPalette.tertiary
                }
                Text {
                    objectName: "bundleIDText"
                    Layout.fillWidth: true
                    text: MainWindow.singleLine(row.bundleID)
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: PLPalette.tertiary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
        Item { Layout.minimumWidth: 6; Layout.preferredWidth: 6 }
        ColumnLayout {
            spacing: 4
            Layout.alignment: Qt.AlignVCenter
            Text {
                Layout.alignment: Qt.AlignRight
                text: row.timeOfDay
                font.pixelSize: 11
                font.family: "monospace"
                color: PLPalette.secondary
            }
            LiquidGlassButton {
                objectName: "copyButton"
                Layout.alignment: Qt.AlignRight
                visible: row.hovering
                compact: true
                horizontalPadding: 6
                verticalPadding: 3
                symbol: "doc.on.doc"
                help: "复制事件信息"
                onClicked: row.controller.store.copyRecord(row.id)
            }
        }
    }
}
