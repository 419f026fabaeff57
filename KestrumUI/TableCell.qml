// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import KestrumUI

// One cell of a DataTable row: what comes before the text (an icon, a symbol; the cell's
// children), then the text on one line, with its full text as the tool tip when given.
Item {
    id: cell

    property alias text: label.text
    property color color: UtilityStyle.primary
    property bool tabular: false
    property alias font: label.font
    property int elide: Text.ElideRight
    property string toolTipText: ""
    // Between what comes before the text and the text.
    property real spacing: 6
    default property alias leading: leadingRow.data

    Accessible.role: Accessible.Cell
    Accessible.name: label.text

    Row {
        id: leadingRow
        x: 10
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: label
        objectName: "cellText"
        x: 10 + (leadingRow.width > 0 ? leadingRow.width + cell.spacing : 0)
        width: parent.width - x - 8
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        color: cell.color
        font.pixelSize: UtilityStyle.bodySize
        font.family: cell.tabular ? UtilityText.tabularDigitsFamily : UtilityText.applicationFontFamily
        elide: cell.elide
        maximumLineCount: 1
        Accessible.ignored: true
    }
    HoverHandler {
        id: hover
        enabled: cell.toolTipText.length > 0
    }
    ToolTip.visible: hover.hovered && toolTipText.length > 0
    ToolTip.delay: 800
    ToolTip.text: toolTipText
}
