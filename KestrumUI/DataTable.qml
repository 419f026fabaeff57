// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KestrumUI

// The suite's table: a framed area with a header row made from `columns`, and the caller's
// body (a list of rows or a grid of cells) below it, laid out by the table's column widths.
//
// `columns` is the table's column model, one entry per column, leading to trailing:
//     { title: "CPU", minimumWidth: 62, idealWidth: 78, growth: 0 }
// Columns start at their ideal widths; room beyond that goes to the columns in proportion
// to their `growth`, and a narrower table shrinks them towards their minimum widths.
// Rows and cells place themselves by `columnOffsets` and `columnWidths`, and colour
// themselves with rowColor() and inkColor(); TableCell draws one cell's text.
//
// With `sortable`, clicking a column's title (or Space on it: the titles are then Tab
// stops) asks for that sort (sortRequested), and the sorted column shows its direction,
// on screen and in its accessible description.
Rectangle {
    id: table

    required property var columns
    property bool sortable: false
    property int sortColumn: -1
    property bool sortAscending: false
    // A column whose title is centred (a column of checkboxes), or -1.
    property int centredColumn: -1
    property color accent: UtilityStyle.indigo
    property string accessibleName
    // The body's horizontal scroll position, which the header follows.
    property real contentX: 0
    default property alias body: bodySlot.data

    signal sortRequested(int column)

    readonly property int rowHeight: 26
    readonly property int headerHeight: 28
    readonly property real innerWidth: width - 2 * border.width
    readonly property var columnWidths: layoutColumns(innerWidth)
    readonly property var columnOffsets: columnWidths.map((w, c) => sum(columnWidths.slice(0, c)))
    readonly property real contentWidth: sum(columnWidths)

    radius: UtilityStyle.radiusRow
    color: UtilityStyle.tableBase
    border.width: 1
    border.color: UtilityStyle.frameEdge
    clip: true

    Accessible.role: Accessible.Table
    Accessible.name: accessibleName

    function sum(list) {
        return list.reduce((a, b) => a + b, 0)
    }

    // Each column's width for an inner width of `available`.
    function layoutColumns(available) {
        const minimum = columns.map(c => c.minimumWidth)
        const ideal = columns.map(c => c.idealWidth)
        const idealTotal = sum(ideal)
        if (available >= idealTotal) {
            const growth = columns.map(c => c.growth || 0)
            const shares = sum(growth)
            const extra = available - idealTotal
            return ideal.map((w, c) => Math.floor(w + (shares > 0 ? extra * growth[c] / shares : 0)))
        }
        const minimumTotal = sum(minimum)
        // Columns whose minimum is their ideal leave nothing to shrink.
        const range = idealTotal - minimumTotal
        const t = range > 0 ? Math.max(0, (available - minimumTotal) / range) : 0
        return minimum.map((w, c) => Math.floor(w + t * (ideal[c] - w)))
    }

    // The background of row `row`: the accent when selected, else alternating.
    function rowColor(row, selected) {
        return selected ? accent : row % 2 === 1 ? UtilityStyle.alternateRow : "transparent"
    }
    // The text colour of a cell.
    function inkColor(selected, secondary, warning) {
        return selected ? "white" : warning ? UtilityStyle.orange
                        : secondary ? UtilityStyle.secondary : UtilityStyle.primary
    }

    Row {
        id: header
        objectName: "tableHeader"
        x: table.border.width - table.contentX
        y: table.border.width
        height: table.headerHeight

        Repeater {
            model: table.columns

            // A plain item, not a button: Qt 6.4's controls replace a role given in QML
            // with their own once assistive technology starts.
            delegate: Item {
                id: headerCell
                required property var modelData
                required property int index
                readonly property bool sorted: table.sortable && table.sortColumn === index
                readonly property bool centred: table.centredColumn === index

                function sort() {
                    if (table.sortable)
                        table.sortRequested(index)
                }

                objectName: "header_" + modelData.title
                width: table.columnWidths[index]
                height: header.height
                activeFocusOnTab: table.sortable
                Accessible.role: Accessible.ColumnHeader
                Accessible.name: modelData.title
                Accessible.focusable: table.sortable
                Accessible.description: AccessibleText.sortDescription(sorted, table.sortAscending)
                Accessible.onPressAction: sort()
                Keys.onSpacePressed: sort()
                Keys.onReturnPressed: sort()
                Keys.onEnterPressed: sort()

                TapHandler {
                    id: tap
                    enabled: table.sortable
                    onTapped: headerCell.sort()
                }

                Rectangle {
                    anchors.fill: parent
                    color: tap.pressed ? UtilityStyle.withOpacity(UtilityStyle.ink, 0.06) : "transparent"
                    Rectangle {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 1
                        height: parent.height - 12
                        color: UtilityStyle.separator
                        visible: headerCell.index < table.columns.length - 1
                    }
                }
                Row {
                    x: headerCell.centred ? (parent.width - width) / 2 : 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, headerCell.width - 30)
                        text: headerCell.modelData.title
                        color: headerCell.sorted ? UtilityStyle.primary : UtilityStyle.secondary
                        font.pixelSize: UtilityStyle.subheadlineSize
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "sortIndicator"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: headerCell.sorted
                        text: table.sortAscending ? "▲" : "▼"
                        color: UtilityStyle.secondary
                        font.pixelSize: UtilityStyle.fontSize(7)
                        Accessible.ignored: true
                    }
                }
                FocusRing {
                    shown: headerCell.activeFocus
                    controlRadius: 4
                    // Inside the cell: the table's frame clips what lies outside.
                    gap: -3
                }
            }
        }
    }

    Rectangle {
        anchors.top: header.bottom
        x: table.border.width
        width: table.innerWidth
        height: 1
        color: UtilityStyle.separator
    }

    Item {
        id: bodySlot
        objectName: "tableBody"
        anchors.fill: parent
        anchors.topMargin: table.headerHeight + 1 + table.border.width
        anchors.leftMargin: table.border.width
        anchors.rightMargin: table.border.width
        anchors.bottomMargin: table.border.width
    }
}
