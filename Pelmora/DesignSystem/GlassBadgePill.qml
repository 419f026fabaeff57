// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI
import DesignSystem

// A small capsule with an optional symbol and one line of text, both in `tint`, on a
// faint fill of the same colour. A long text is cut short, never wrapped; give the pill a
// width to cut it at.
Item {
    id: pill

    property string text
    property string systemImage
    property color tint: PLPalette.accentCyan
    readonly property bool hasImage: systemImage.length > 0

    implicitWidth: 20 + (hasImage ? 17 : 0) + label.implicitWidth
    implicitHeight: 9 + Math.max(label.implicitHeight, hasImage ? 12 : 0)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: UtilityStyle.withOpacity(pill.tint, 0.14)
        border.width: 0.75
        border.color: UtilityStyle.withOpacity(pill.tint, 0.32)
        antialiasing: true
    }
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 10
        spacing: pill.hasImage ? 5 : 0
        SymbolImage {
            objectName: "badgeSymbol"
            visible: pill.hasImage
            width: pill.hasImage ? 12 : 0
            size: 12
            symbol: pill.systemImage
            color: pill.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            objectName: "badgeText"
            text: pill.text
            color: pill.tint
            font.pixelSize: UtilityStyle.fontSize(11)
            font.weight: Font.DemiBold
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            textFormat: Text.PlainText
            width: Math.min(implicitWidth, Math.max(0, pill.width - 20 - (pill.hasImage ? 17 : 0)))
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
