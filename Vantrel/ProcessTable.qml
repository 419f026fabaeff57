import QtQuick
import QtQuick.Controls
import KestrumUI
import Vantrel

// The process list: a header row that sorts by the clicked column, the rows of
// `view.rows` with alternating backgrounds and the selection, and a placeholder in the
// middle while nothing is listed. Columns start at their ideal widths; room beyond that
// goes to the name and the path, and a narrower table shrinks them towards their
// minimum widths.
Rectangle {
    id: frame

    required property ProcessView view
    required property color accent

    readonly property var minimumWidths: [155, 62, 73, 53, 160]
    readonly property var idealWidths: [230, 78, 94, 70, 340]
    readonly property int rowHeight: 26
    readonly property real innerWidth: width - 2 * border.width

    radius: 10
    color: Qt.rgba(1, 1, 1, 0.75)
    border.width: 1
    border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.12)
    clip: true

    Accessible.role: Accessible.Table
    Accessible.name: "进程列表"

    function sum(list) {
        return list.reduce((a, b) => a + b, 0)
    }

    // The columns' widths and left edges, worked out once per width for every row.
    readonly property var columnWidths: [0, 1, 2, 3, 4].map(c => columnWidth(c))
    readonly property var columnOffsets: columnWidths.map((w, c) => sum(columnWidths.slice(0, c)))
    readonly property int tableWidth: sum(columnWidths)

    function columnWidth(column) {
        const available = innerWidth
        const ideal = sum(idealWidths)
        if (available >= ideal) {
            // Name and path take the extra room, two parts to three.
            const extra = available - ideal
            const share = [0.4, 0, 0, 0, 0.6][column]
            return Math.floor(idealWidths[column] + extra * share)
        }
        const minimum = sum(minimumWidths)
        const t = Math.max(0, (available - minimum) / (ideal - minimum))
        return Math.floor(minimumWidths[column] + t * (idealWidths[column] - minimumWidths[column]))
    }

    // One cell of a row: its text, and what comes before it (the icon of the name).
    component Cell: Item {
        id: cellItem
        required property int row
        required property int column
        required property bool selected
        property alias text: label.text
        property bool secondary: false
        property bool tabular: false
        property alias font: label.font
        property int elide: Text.ElideRight
        property string toolTipText: ""
        default property alias leading: leadingRow.data

        Row {
            id: leadingRow
            x: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            x: 10 + (leadingRow.width > 0 ? leadingRow.width + 8 : 0)
            width: parent.width - x - 8
            anchors.verticalCenter: parent.verticalCenter
            color: cellItem.selected ? "white"
                                     : cellItem.secondary ? UtilityStyle.secondary : UtilityStyle.primary
            font.pixelSize: UtilityStyle.bodySize
            font.family: cellItem.tabular ? UtilityText.tabularDigitsFamily : Qt.application.font.family
            elide: cellItem.elide
            maximumLineCount: 1
        }
        HoverHandler {
            id: hover
            enabled: cellItem.toolTipText.length > 0
        }
        ToolTip.visible: hover.hovered && toolTipText.length > 0
        ToolTip.delay: 800
        ToolTip.text: toolTipText
    }

    Row {
        id: header
        objectName: "tableHeader"
        x: frame.border.width - table.contentX
        y: frame.border.width
        height: 28

        Repeater {
            model: frame.view.columnTitles

            delegate: AbstractButton {
                id: headerCell
                required property string modelData
                required property int index
                readonly property bool sorted: frame.view.sortColumn === index

                objectName: "header_" + modelData
                width: frame.columnWidths[index]
                height: header.height
                text: modelData
                Accessible.role: Accessible.ColumnHeader
                Accessible.name: modelData
                onClicked: frame.view.sortBy(index)

                background: Rectangle {
                    color: headerCell.down ? UtilityStyle.withOpacity(UtilityStyle.ink, 0.06) : "transparent"
                    Rectangle {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 1
                        height: parent.height - 12
                        color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1)
                        visible: headerCell.index < 4
                    }
                }
                contentItem: Item {
                    Text {
                        id: headerTitle
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - 30)
                        text: headerCell.modelData
                        color: headerCell.sorted ? UtilityStyle.primary : UtilityStyle.secondary
                        font.pixelSize: UtilityStyle.subheadlineSize
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "sortIndicator"
                        anchors.left: headerTitle.right
                        anchors.leftMargin: 5
                        anchors.verticalCenter: parent.verticalCenter
                        visible: headerCell.sorted
                        text: frame.view.sortAscending ? "▲" : "▼"
                        color: UtilityStyle.secondary
                        font.pixelSize: 7
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.top: header.bottom
        x: frame.border.width
        width: frame.innerWidth
        height: 1
        color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1)
    }

    // One delegate per row: a list view moves its rows when one comes or goes, where a
    // table view would lay out every visible cell anew on each refresh that adds or
    // removes a process.
    ListView {
        id: table
        objectName: "tableView"
        anchors.fill: parent
        anchors.topMargin: header.height + 1 + frame.border.width
        anchors.margins: frame.border.width
        model: frame.view.rows
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        contentWidth: frame.tableWidth
        reuseItems: true
        cacheBuffer: 4 * frame.rowHeight
        keyNavigationEnabled: false
        focus: true

        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

        Keys.onUpPressed: step(-1)
        Keys.onDownPressed: step(1)
        Keys.onPressed: frame.view.holdOrder()

        // Rows keep their places while the pointer is over them, so a click lands on
        // the process that was drawn there.
        HoverHandler {
            onPointChanged: frame.view.holdOrder()
            onHoveredChanged: if (hovered) frame.view.holdOrder()
        }

        function step(delta) {
            frame.view.holdOrder()
            frame.view.moveSelection(delta)
            if (frame.view.selectedRow >= 0)
                positionViewAtIndex(frame.view.selectedRow, ListView.Contain)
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

            readonly property bool selected: index === frame.view.selectedRow

            width: frame.tableWidth
            height: frame.rowHeight
            // A row waiting in the reuse pool is only culled from drawing; hidden, it is
            // not found by assistive technology either, with its stale texts.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true
            color: selected ? frame.accent
                            : index % 2 === 1 ? UtilityStyle.withOpacity(UtilityStyle.ink, 0.035) : "transparent"

            Cell {
                row: rowItem.index
                column: 0
                selected: rowItem.selected
                x: frame.columnOffsets[0]
                width: frame.columnWidths[0]
                height: rowItem.height
                text: rowItem.nameText
                elide: Text.ElideMiddle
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
                        visible: rowItem.iconSource.toString().length > 0
                        source: rowItem.iconSource
                        sourceSize: Qt.size(36, 36)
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
            Cell {
                row: rowItem.index
                column: 1
                selected: rowItem.selected
                x: frame.columnOffsets[1]
                width: frame.columnWidths[1]
                height: rowItem.height
                text: rowItem.cpuText
                tabular: true
            }
            Cell {
                row: rowItem.index
                column: 2
                selected: rowItem.selected
                x: frame.columnOffsets[2]
                width: frame.columnWidths[2]
                height: rowItem.height
                text: rowItem.memoryText
                tabular: true
            }
            Cell {
                row: rowItem.index
                column: 3
                selected: rowItem.selected
                x: frame.columnOffsets[3]
                width: frame.columnWidths[3]
                height: rowItem.height
                text: rowItem.pidText
                tabular: true
                secondary: true
            }
            Cell {
                row: rowItem.index
                column: 4
                selected: rowItem.selected
                x: frame.columnOffsets[4]
                width: frame.columnWidths[4]
                height: rowItem.height
                text: rowItem.pathText
                secondary: true
                elide: Text.ElideMiddle
                font.pixelSize: UtilityStyle.captionSize + 1
                toolTipText: rowItem.pathToolTip
            }

            TapHandler {
                onTapped: {
                    frame.view.selectRow(rowItem.index)
                    table.forceActiveFocus()
                }
            }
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
