// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI

// A placeholder for an empty area: a large symbol, a title, a description and, when
// given, one action below them, centred in the space it fills.
Item {
    id: root

    required property string title
    required property string symbol
    required property string description
    default property alias action: actionSlot.data

    Layout.fillWidth: true
    Layout.fillHeight: true

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        spacing: 8

        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: root.symbol
            color: UtilityStyle.tertiary
            size: 44
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            color: UtilityStyle.primary
            font.pixelSize: UtilityStyle.title2Size
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.description
            color: UtilityStyle.secondary
            font.pixelSize: UtilityStyle.bodySize
            wrapMode: Text.Wrap
        }
        Item {
            width: 1
            height: 6
            visible: actionSlot.children.length > 0
        }
        Row {
            id: actionSlot
            anchors.horizontalCenter: parent.horizontalCenter
            visible: children.length > 0
        }
    }
}
