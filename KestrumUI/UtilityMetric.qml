// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import KestrumUI

// A compact figure: a caption (symbol and title) over a large value, on a tile tinted
// with `tint`. The value's digits have one width, so the tile keeps its size while the
// number changes, and changed digits roll in like a counter's. For accessibility the
// tile is one element that reads its title and value.
Item {
    id: root

    required property string title
    required property string value
    required property string icon
    required property color tint
    // How long changed digits take to roll in; 0 shows a new value at once, for callers
    // that draw where every frame is dear (a software renderer repaints for each one).
    property alias transitionDuration: figure.duration

    // From the parts' own sizes: the column's would follow the width the tile is given.
    implicitWidth: Math.max(caption.implicitWidth, figure.implicitWidth) + 2 * 15
    implicitHeight: content.implicitHeight + 2 * 12
    // Tiles side by side in a RowLayout share its width equally, whatever their values:
    // the layout grows items in proportion to their preferred widths.
    Layout.fillWidth: true
    Layout.preferredWidth: 1

    Accessible.role: Accessible.StaticText
    Accessible.name: title + ", " + value

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: UtilityStyle.withOpacity(root.tint, 0.07)
    }

    Column {
        id: content
        x: 15
        y: 12
        width: root.width - 2 * 15
        spacing: 6

        SymbolLabel {
            id: caption
            objectName: "metricTitle"
            width: parent.width
            symbol: root.icon
            text: root.title
            color: UtilityStyle.secondary
            font.pixelSize: UtilityStyle.captionSize
            font.weight: Font.Medium
            elide: Text.ElideRight
            Accessible.ignored: true
        }

        NumericText {
            id: figure
            objectName: "metricValue"
            text: root.value
            color: UtilityStyle.primary
            font.pixelSize: UtilityStyle.figureSize
            font.weight: Font.Medium
            font.family: UtilityText.tabularDigitsFamily
            Accessible.ignored: true
        }
    }
}
