// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KestrumUI

// A table of one of the view's table models in the kit's table, as a keyboard list (the
// kit's TableList): the header from `columns`, one delegate per row with the row's cells
// side by side, alternating backgrounds and the one selected row, which is also the
// list's current row. With `checkColumn`, checkboxes in the first column (role "chosen";
// disabled while `busy` or for a row with a conflict), named after their row and ticked
// by Space on the row; a row's conflict is shown in orange in `warningColumn`. Cells show
// one line: long texts are shortened in the middle, their full text is the tool tip.
// Each row reads as its model's row text.
DataTable {
    id: frame

    required property var model
    required property int selectedRow
    property bool checkColumn: false
    // The column whose cell turns orange for a row with a conflict, or -1.
    property int warningColumn: -1
    property bool busy: false
    // The keyboard list of the rows, which takes the focus back after a dialog.
    readonly property Item list: table

    signal rowClicked(int row)
    signal checked(int row, bool on)
    signal activated(int row)
    signal menuRequested(int row, Item at, point position)

    centredColumn: checkColumn ? 0 : -1
    contentX: table.contentX

    TableList {
        id: table
        objectName: "tableView"
        anchors.fill: parent
        model: frame.model
        selectedRow: frame.selectedRow
        accessibleName: frame.accessibleName
        rowHeight: frame.rowHeight
        flickableDirection: Flickable.AutoFlickIfNeeded
        contentWidth: frame.contentWidth
        reuseItems: true

        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

        onMoveRequested: row => frame.rowClicked(row)
        onToggleRequested: row => {
            if (frame.checkColumn && !frame.busy)
                frame.checked(row, !frame.model.isChosenRow(row))
        }
        onActivated: row => frame.activated(row)
        onMenuRequested: row => {
            const item = itemAtIndex(row)
            frame.menuRequested(row, item || table, Qt.point(24, item ? item.height : 0))
        }

        delegate: Rectangle {
            id: rowItem

            required property int index
            required property var cells
            required property bool conflict
            required property bool chosen
            required property string rowText
            // Only the preview's rows have a check box to name.
            required property var model

            readonly property bool selected: index === frame.selectedRow

            width: frame.contentWidth
            height: frame.rowHeight
            color: frame.rowColor(index, selected)
            ListView.onPooled: visible = false
            ListView.onReused: visible = true

            Accessible.role: Accessible.ListItem
            Accessible.name: rowText
            Accessible.selectable: true
            Accessible.selected: selected

            Repeater {
                model: rowItem.cells

                delegate: Item {
                    id: cell

                    required property var modelData
                    required property int index
                    readonly property int row: rowItem.index
                    readonly property int column: index
                    readonly property bool isCheck: frame.checkColumn && column === 0
                    readonly property bool warns: rowItem.conflict && column === frame.warningColumn
                    readonly property string display: String(modelData.display || "")
                    readonly property string toolTip: String(modelData.toolTip || "")
                    readonly property string symbol: String(modelData.symbol || "")

                    x: frame.columnOffsets[column]
                    width: frame.columnWidths[column]
                    height: rowItem.height

                    Accessible.role: isCheck ? Accessible.NoRole : Accessible.Cell
                    Accessible.name: display
                    Accessible.ignored: isCheck

                    CheckBox {
                        id: box
                        objectName: "rowCheckBox"
                        visible: cell.isCheck
                        anchors.centerIn: parent
                        padding: 0
                        // Space on the row ticks it: one Tab stop for the whole list.
                        focusPolicy: Qt.NoFocus
                        checked: rowItem.chosen
                        enabled: !frame.busy && !rowItem.conflict
                        Accessible.name: String(rowItem.model.checkName || "")
                        Accessible.description: AccessibleText.describe(enabled)
                        onToggled: {
                            frame.checked(cell.row, checked)
                            // The model decides; the box follows it again.
                            checked = Qt.binding(() => rowItem.chosen)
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
                            color: rowItem.selected ? "white"
                                                    : cell.warns ? UtilityStyle.orange
                                                    : UtilityStyle.secondary
                            size: 15
                        }

                        Text {
                            width: parent.width - (cellSymbol.visible ? cellSymbol.width + parent.spacing : 0)
                            anchors.verticalCenter: parent.verticalCenter
                            text: cell.display
                            textFormat: Text.PlainText
                            color: frame.inkColor(rowItem.selected, Boolean(cell.modelData.secondary), cell.warns)
                            font.pixelSize: UtilityStyle.bodySize
                            font.family: cell.modelData.tabular ? UtilityText.tabularDigitsFamily : UtilityText.applicationFontFamily
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            Accessible.ignored: true
                        }
                    }

                    HoverHandler {
                        id: hover
                        enabled: !cell.isCheck
                    }
                    ToolTip.visible: hover.hovered && cell.toolTip.length > 0
                    ToolTip.delay: 800
                    ToolTip.text: cell.toolTip
                }
            }

            TapHandler {
                onTapped: eventPoint => {
                    // The check box takes its own clicks.
                    if (!(frame.checkColumn && eventPoint.position.x < frame.columnWidths[0]))
                        frame.rowClicked(rowItem.index)
                    table.forceActiveFocus()
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => {
                    frame.rowClicked(rowItem.index)
                    table.forceActiveFocus()
                    frame.menuRequested(rowItem.index, rowItem, eventPoint.position)
                }
            }
        }
    }
}
