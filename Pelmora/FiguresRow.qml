// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// Today's figures: deliveries, interactions, and the noisiest application.
RowLayout {
    id: figures

    required property MainWindow controller
    readonly property NotifyStore store: controller.store
    // The first entry of the statistics, the noisiest application.
    readonly property var noisiest: firstStat.count > 0 ? firstStat.item : null

    spacing: 10

    Instantiator {
        id: firstStat
        readonly property var item: count > 0 ? objectAt(0) : null
        model: figures.store.appStats
        delegate: QtObject {
            required property int index
            required property string appName
            required property string bundleID
            required property int total
            required property int today
        }
        // Only the first row is of interest; the others are cheap value objects.
    }

    Pill {
        objectName: "figureToday"
        symbol: "bell.badge"
        tint: PLPalette.accentCyan
        value: figures.store.todayCount
        label: "今日通知"
    }
    Pill {
        objectName: "figureInteracted"
        symbol: "hand.tap"
        tint: PLPalette.accentViolet
        value: figures.store.todayInteracted
        label: "今日交互"
    }
    Pill {
        objectName: "figureNoisiest"
        visible: figures.noisiest !== null
        symbol: "flame"
        tint: PLPalette.warningPrimary
        readonly property var stat: figures.noisiest
        value: stat ? (stat.today >= 1 ? stat.today : stat.total) : 0
        label: stat ? figures.controller.singleLine(stat.appName.length > 0 ? stat.appName : stat.bundleID)
                      + (stat.today >= 1 ? " · 今日最吵" : " · 累计最吵") : ""
        Layout.maximumWidth: 320
    }
    Item { Layout.fillWidth: true }

    component Pill: Rectangle {
        id: pill
        property string symbol
        property color tint
        property int value
        property string label
        implicitWidth: pillRow.implicitWidth + 26
        implicitHeight: pillRow.implicitHeight + 14
        radius: 12
        color: UtilityStyle.regularMaterial
        border.width: 0.75
        border.color: UtilityStyle.withOpacity(pill.tint, 0.3)
        Accessible.role: Accessible.StaticText
        Accessible.name: pill.label + " " + pill.value
        RowLayout {
            id: pillRow
            anchors.fill: parent
            anchors.leftMargin: 13
            anchors.rightMargin: 13
            spacing: 8
            SymbolImage {
                size: 18
                symbol: pill.symbol
                color: pill.tint
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Text {
                    objectName: "value"
                    text: pill.value
                    font.pixelSize: UtilityStyle.fontSize(16)
                    font.weight: Font.Bold
                    color: UtilityStyle.primary
                }
                Text {
                    objectName: "label"
                    Layout.fillWidth: true
                    text: pill.label
                    textFormat: Text.PlainText
                    font.pixelSize: UtilityStyle.fontSize(11)
                    color: UtilityStyle.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
