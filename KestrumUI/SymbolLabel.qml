// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI

// A symbol followed by a text, both in `color`; the symbol is centred on the first line.
// Without a symbol the text stands alone, with no gap before it.
// As one accessible element it reads as its text.
Item {
    id: root

    property string symbol
    property string text
    property color color: UtilityStyle.primary
    property font font
    property int wrapMode: Text.NoWrap
    property int elide: Text.ElideNone
    property real spacing: Math.round(metrics.height * 0.35)

    implicitWidth: (icon.visible ? icon.width + spacing : 0) + label.implicitWidth
    implicitHeight: Math.max(icon.height, label.implicitHeight)

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: root.font
    }

    SymbolImage {
        id: icon
        objectName: "symbol"
        visible: root.symbol.length > 0
        symbol: root.symbol
        color: root.color
        size: UtilityStyle.symbolSize(root.font.pixelSize > 0 ? root.font.pixelSize : metrics.ascent)
        y: Math.max(0, Math.round((metrics.height - height) / 2))
    }

    Text {
        id: label
        objectName: "label"
        x: icon.visible ? icon.width + root.spacing : 0
        width: Math.max(0, root.width - x)
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.color
        wrapMode: root.wrapMode
        elide: root.elide
        Accessible.ignored: true
    }
}
