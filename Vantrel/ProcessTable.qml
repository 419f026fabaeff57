// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KestrumUI
import Vantrel

// The process list: the kit's table with a header that sorts by the clicked column, the
// rows of `view.rows` with alternating backgrounds and the selection, and a placeholder
// in the middle while nothing is listed. Room beyond the columns' ideal widths goes to the
// name and the path, two parts to three.
//
// Each row is one delegate (rowItem below) holding its cells side by side at the table's
// column offsets: a row of another kind (say, an application over its processes) is
// another delegate placed the same way.
DataTable {
    id: frame

    required property ProcessView view
    // The keyboard list of the processes, which takes the focus back after a dialog.
    readonly property Item list: table

    readonly property var minimumWidths: [155, 62, 73, 53, 160]
    readonly property var idealWidths: [230, 78, 94, 70, 340]
    readonly property var growth: [2, 0, 0, 0, 3]

    columns: Array.from(view.columnTitles).map((title, c) => ({
        title: title, minimumWidth: minimumWidths[c], idealWidth: idealWidths[c], growth: growth[c]
    }))
    sortable: true
    sortColumn: view.sortColumn
    sortAscending: view.sortAscending
    accessibleName: "进程列表"
    contentX: table.contentX
    onSortRequested: column => view.sortBy(column)

    // One delegate per row: a list view moves its rows when one comes or goes, where a
    // table view would lay out every visible cell anew on each refresh that adds or
    // removes a process.
    // The process list, a keyboard list: the selected process is its current row.
    TableList {
        id: table
        objectName: "tableView"
        anchors.fill: parent
        model: frame.view.rows
        selectedRow: frame.view.selectedRow
        accessibleName: "进程列表"
        rowHeight: frame.rowHeight
        flickableDirection: Flickable.AutoFlickIfNeeded
        contentWidth: frame.contentWidth
        reuseItems: true
        cacheBuffer: 4 * frame.rowHeight

        // A refresh's rows are laid out as soon as the model has them, not in the next
        // frame's polish: what the layout moves (and the rows it puts back in the pool)
        // would ask for another frame from within that frame, drawn right after it for
        // nothing.
        Connections {
            target: frame.view
            function onSampleChanged() { table.forceLayout() }
        }

        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

        // Rows keep their places while keys move through them, as under the pointer.
        onMoveRequested: row => {
            frame.view.holdOrder()
            frame.view.selectRow(row)
        }
        onActivated: row => frame.view.toggleExpanded(row)
        onOpenRequested: (row, open) => frame.view.setExpanded(row, open)
        onMenuRequested: row => {
            const item = itemAtIndex(row)
            rowMenu.popup(item || table, 24, item ? item.height : 0)
        }

        // Rows keep their places while the pointer is over them, so a click lands on
        // the process that was drawn there. Qt repeats the last hover after every frame
        // that changed the scene, with the pointer where it was: only a pointer that
        // moved holds the order (else a pointer resting over the list would hold it for
        // ever, and its end redraw the list between two refreshes).
        HoverHandler {
            property real lastX: -1
            property real lastY: -1
            onPointChanged: {
                const at = point.scenePosition
                if (at.x === lastX && at.y === lastY)
                    return
                lastX = at.x
                lastY = at.y
                frame.view.holdOrder()
            }
            onHoveredChanged: if (hovered) frame.view.holdOrder()
        }

        delegate: Rectangle {
            id: rowItem

            required property int index
            required property string nameText
            required property string cpuText
            required property string memoryText
            required property string pidText
            required property string pathText
            required property var toolTip
            required property string pathToolTip
            required property url iconSource
            required property string iconSymbol
            required property int depth
            required property bool expandable
            required property bool expanded
            required property string rowText

            readonly property bool selected: index === frame.view.selectedRow

            width: frame.contentWidth
            height: frame.rowHeight
            // A row waiting in the reuse pool is only culled from drawing; hidden, it is
            // not found by assistive technology either, with its stale texts.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true
            color: frame.rowColor(index, selected)

            Accessible.role: Accessible.ListItem
            Accessible.name: rowText
            Accessible.selectable: true
            Accessible.selected: selected

            TableCell {
                readonly property int row: rowItem.index
                readonly property int column: 0
                x: frame.columnOffsets[0]
                width: frame.columnWidths[0]
                height: rowItem.height
                color: frame.inkColor(rowItem.selected, false, false)
                text: rowItem.nameText
                elide: Text.ElideMiddle
                spacing: 8
                toolTipText: String(rowItem.toolTip || "")

                // A process under its application is indented; an application opens.
                Item {
                    width: rowItem.depth * 18
                    height: 18
                }
                Text {
                    objectName: "expander"
                    visible: rowItem.expandable
                    width: 16
                    height: 18
                    text: rowItem.expanded ? "▾" : "▸"
                    color: rowItem.selected ? "white" : UtilityStyle.secondary
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.Button
                    Accessible.name: rowItem.expanded ? "收起" : "展开"
                    TapHandler {
                        onTapped: frame.view.toggleExpanded(rowItem.index)
                    }
                }
                Item {
                    width: 18
                    height: 18

                    Image {
                        objectName: "applicationIcon"
                        anchors.fill: parent
                        visible: String(rowItem.iconSource).length > 0
                        source: rowItem.iconSource
                        sourceSize.width: 36
                        sourceSize.height: 36
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                    }
                    SymbolImage {
                        anchors.centerIn: parent
                        visible: rowItem.iconSymbol.length > 0
                        symbol: rowItem.iconSymbol
                        color: rowItem.selected ? "white" : UtilityStyle.secondary
                        size: 16
                    }
                }
            }
            TableCell {
                readonly property int row: rowItem.index
                readonly property int column: 1
                x: frame.columnOffsets[1]
                width: frame.columnWidths[1]
                height: rowItem.height
                color: frame.inkColor(rowItem.selected, false, false)
                text: rowItem.cpuText
                tabular: true
            }
            TableCell {
                readonly property int row: rowItem.index
                readonly property int column: 2
                x: frame.columnOffsets[2]
                width: frame.columnWidths[2]
                height: rowItem.height
                color: frame.inkColor(rowItem.selected, false, false)
                text: rowItem.memoryText
                tabular: true
            }
            TableCell {
                readonly property int row: rowItem.index
                readonly property int column: 3
                x: frame.columnOffsets[3]
                width: frame.columnWidths[3]
                height: rowItem.height
                text: rowItem.pidText
                tabular: true
                color: frame.inkColor(rowItem.selected, true, false)
            }
            TableCell {
                readonly property int row: rowItem.index
                readonly property int column: 4
                x: frame.columnOffsets[4]
                width: frame.columnWidths[4]
                height: rowItem.height
                text: rowItem.pathText
                color: frame.inkColor(rowItem.selected, true, false)
                elide: Text.ElideMiddle
                font.pixelSize: UtilityStyle.footnoteSize
                toolTipText: rowItem.pathToolTip
            }

            TapHandler {
                onTapped: {
                    frame.view.selectRow(rowItem.index)
                    table.forceActiveFocus()
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => {
                    frame.view.selectRow(rowItem.index)
                    table.forceActiveFocus()
                    rowMenu.popup(rowItem, eventPoint.position.x, eventPoint.position.y)
                }
            }
        }
    }

    // The selected process's actions, as in the footer.
    Menu {
        id: rowMenu
        objectName: "rowMenu"

        MenuItem {
            objectName: "menuEnd"
            text: "结束任务"
            enabled: frame.view.canEnd
            onTriggered: frame.view.requestEnd(false)
        }
        MenuItem {
            objectName: "menuForceEnd"
            text: "强制结束"
            enabled: frame.view.canEnd
            onTriggered: frame.view.requestEnd(true)
        }
        MenuItem {
            text: "定位"
            enabled: frame.view.canReveal
            onTriggered: frame.view.reveal()
        }
        MenuItem {
            text: "复制路径"
            enabled: frame.view.canReveal
            onTriggered: frame.view.copyPath()
        }
    }

    Column {
        objectName: "placeholder"
        anchors.centerIn: table
        spacing: 8
        visible: frame.view.loading || frame.view.showsNoMatch
        enabled: false

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: frame.view.loading
            running: visible
            width: 28
            height: 28
        }
        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: frame.view.showsNoMatch
            symbol: "magnifyingglass"
            color: UtilityStyle.tertiary
            size: 30
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: frame.view.loading ? "正在读取进程…" : "没有匹配的进程"
            color: UtilityStyle.secondary
            font.pixelSize: frame.view.loading ? UtilityStyle.bodySize : UtilityStyle.title3Size
            font.weight: frame.view.loading ? Font.Normal : Font.Medium
        }
    }
}
