// SPDX-License-Identifier: GPL-3.0-or-later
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

    readonly property string agentText: row.controller.agentDisplay(agent)
    readonly property bool hovering: hover.hovered
    readonly property string kindText: row.controller.kindText(row.isInteraction, row.actionCode)

    function copy() {
        row.controller.store.copyRecord(row.id)
    }

    // A screen reader reads the row as its texts: name, kind, agent, identifier, time.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.controller.singleLine(row.displayName) + "，" + row.kindText
                     + (row.agentText.length > 0 ? "，" + row.controller.singleLine(row.agentText) : "")
                     + "，" + row.controller.singleLine(row.bundleID) + "，" + row.timeOfDay
    Accessible.focusable: true
    Accessible.focused: activeFocus

    // Every line has a fixed height, so that fallback fonts (emoji, Arabic) cannot make
    // one row taller than another.
    implicitHeight: content.implicitHeight + 18
    height: implicitHeight

    HoverHandler { id: hover }

    Rectangle {
        anchors.fill: parent
        radius: 13
        color: row.hovering ? UtilityStyle.withOpacity(UtilityStyle.ink, 0.06) : "transparent"
        // The keyboard's current row, while the list has the focus.
        FocusRing {
            shown: row.activeFocus
            controlRadius: parent.radius
        }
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
            // The name, cut short where it would push the badge out, then the badge.
            Item {
                id: nameLine
                Layout.fillWidth: true
                implicitHeight: 20
                Text {
                    id: nameText
                    objectName: "displayName"
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 18
                    width: Math.min(implicitWidth, Math.max(0, nameLine.width - badge.width - 7 - 4))
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.controller.singleLine(row.displayName)
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    font.pixelSize: UtilityStyle.fontSize(13)
                    font.weight: Font.DemiBold
                    color: UtilityStyle.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                }
                Rectangle {
                    id: badge
                    objectName: "kindBadge"
                    readonly property color tint: row.isInteraction ? PLPalette.accentViolet : PLPalette.accentCyan
                    x: nameText.width + 7
                    anchors.verticalCenter: parent.verticalCenter
                    width: kind.implicitWidth + 14
                    height: kind.implicitHeight + 5
                    radius: height / 2
                    // The regular glass, tinted with the badge's colour; no border.
                    color: UtilityStyle.regularMaterial
                    border.width: 0
                    Rectangle {
                        objectName: "kindTint"
                        anchors.fill: parent
                        radius: parent.radius
                        color: UtilityStyle.withOpacity(badge.tint, 0.3)
                    }
                    Text {
                        id: kind
                        objectName: "kindText"
                        anchors.centerIn: parent
                        text: row.kindText
                        font.pixelSize: UtilityStyle.fontSize(9.5)
                        font.bold: true
                        color: badge.tint
                    }
                }
            }
            RowLayout {
                spacing: 5
                Layout.fillWidth: true
                Layout.preferredHeight: 16
                Layout.maximumHeight: 16
                Text {
                    objectName: "agentText"
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 15
                    visible: row.agentText.length > 0
                    Layout.maximumWidth: 220
                    text: row.controller.singleLine(row.agentText)
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    font.pixelSize: UtilityStyle.fontSize(11)
                    color: UtilityStyle.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    visible: row.agentText.length > 0
                    text: "·"
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 15
                    font.pixelSize: UtilityStyle.fontSize(11)
                    color: UtilityStyle.tertiary
                }
                Text {
                    objectName: "bundleIDText"
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 15
                    Layout.fillWidth: true
                    text: row.controller.singleLine(row.bundleID)
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    font.pixelSize: UtilityStyle.fontSize(10)
                    font.family: "monospace"
                    color: UtilityStyle.tertiary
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
                font.pixelSize: UtilityStyle.fontSize(11)
                font.family: "monospace"
                color: UtilityStyle.secondary
            }
            GlassButton {
                objectName: "copyButton"
                Layout.alignment: Qt.AlignRight
                // Its room is kept while it is hidden, so that a row does not grow
                // under the pointer.
                opacity: row.hovering ? 1 : 0
                enabled: row.hovering
                compact: true
                horizontalPadding: 6
                verticalPadding: 3
                symbol: "doc.on.doc"
                help: "复制事件信息"
                onClicked: row.copy()
            }
        }
    }
}
