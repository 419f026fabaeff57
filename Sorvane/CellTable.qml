// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KestrumUI

// A table of one of the view's table models, cell by cell, in the kit's table: the header
// from `columns`, the rows with alternating backgrounds and one selected row, and, with
// `checkColumn`, checkboxes in the first column (role "chosen"; disabled while `busy` or
// for a row with a conflict), and a row's conflict shown in orange in `warningColumn`.
// Cells show one line: long texts are shortened in the middle, their full text is the
// tool tip.
DataTable {
    id: frame

    required property var model
    required property int selectedRow
    property bool checkColumn: false
    // The column whose cell turns orange for a row with a conflict, or -1.
    property int warningColumn: -1
    property bool busy: false

    signal rowClicked(int row)
    signal moved(int delta)
    signal checked(int row, bool on)

    centredColumn: checkColumn ? 0 : -1
    contentX: table.contentX
    onColumnWidthsChanged: table.forceLayout()

    TableView {
        id: table
        objectName: "tableView"
        anchors.fill: parent
        model: frame.model
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        focus: true
        columnWidthProvider: column => frame.columnWidths[column]
        rowHeightProvider: () => frame.rowHeight

        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

        Keys.onUpPressed: step(-1)
        Keys.onDownPressed: step(1)
        Keys.onSpacePressed: {
            if (frame.checkColumn && frame.selectedRow >= 0 && !frame.busy)
                frame.checked(frame.selectedRow, !frame.model.isChosenRow(frame.selectedRow))
        }

        function step(delta) {
            frame.moved(delta)
            if (frame.selectedRow >= 0)
                positionViewAtRow(frame.selectedRow, TableView.Contain)
        }

        delegate: Rectangle {
            id: cell

            required property int row
            required property int column
            required property string display
            required property var toolTip
            required property string symbol
            required property bool secondary
            required property bool conflict
            required property bool chosen
            required property bool tabular

            readonly property bool selected: row === frame.selectedRow
            readonly property bool isCheck: frame.checkColumn && column === 0
            readonly property bool warns: conflict && column === frame.warningColumn
            readonly property color ink: frame.inkColor(selected, secondary, warns)

            implicitHeight: frame.rowHeight
            color: frame.rowColor(row, selected)

            CheckBox {
                id: box
                objectName: "rowCheckBox"
                visible: cell.isCheck
                anchors.centerIn: parent
                padding: 0
                checked: cell.chosen
                enabled: !frame.busy && !cell.conflict
                Accessible.name: "选中"
                onToggled: {
                    frame.checked(cell.row, checked)
                    // The model decides; the box follows it again.
                    checked = Qt.binding(() => cell.chosen)
                }
            }

            Row {
                visible: !cell.isCheck
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 8
                spacing: 6

                SymbolImage {
                    id: cellSymbol
                    visible: cell.symbol.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: cell.symbol
                    color: cell.selected ? "white"
                                         : cell.warns ? UtilityStyle.orange
                                         : UtilityStyle.secondary
                    size: 15
                }

                Text {
                    width: parent.width - (cellSymbol.visible ? cellSymbol.width + parent.spacing : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    text: cell.display
                    textFormat: Text.PlainText
                    color: cell.ink
                    font.pixelSize: UtilityStyle.bodySize
                    font.family: cell.tabular ? UtilityText.tabularDigitsFamily : UtilityText.applicationFontFamily
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }

            HoverHandler {
                id: hover
                enabled: !cell.isCheck
            }
            ToolTip.visible: hover.hovered && String(cell.toolTip || "").length > 0
            ToolTip.delay: 800
            ToolTip.text: String(cell.toolTip || "")

            TapHandler {
                enabled: !cell.isCheck
                onTapped: {
                    frame.rowClicked(cell.row)
                    table.forceActiveFocus()
                }
            }
        }
    }
}
