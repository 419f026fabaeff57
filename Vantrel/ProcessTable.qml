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
                width: frame.columnWidth(index)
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

    TableView {
        id: table
        objectName: "tableView"
        anchors.fill: parent
        anchors.topMargin: header.height + 1 + frame.border.width
        anchors.margins: frame.border.width
        model: frame.view.rows
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        focus: true
        columnWidthProvider: column => frame.columnWidth(column)
        rowHeightProvider: () => frame.rowHeight
        onWidthChanged: forceLayout()

        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

        Keys.onUpPressed: step(-1)
        Keys.onDownPressed: step(1)

        function step(delta) {
            frame.view.moveSelection(delta)
            if (frame.view.selectedRow >= 0)
                positionViewAtRow(frame.view.selectedRow, TableView.Contain)
        }

        delegate: Rectangle {
            id: cell

            required property int row
            required property int column
            required property string display
            required property var toolTip
            required property url iconSource
            required property string iconSymbol
            required property bool secondary
            required property bool caption
            required property bool tabular

            readonly property bool selected: row === frame.view.selectedRow
            readonly property color ink: selected ? "white"
                                                  : secondary ? UtilityStyle.secondary : UtilityStyle.primary

            implicitHeight: frame.rowHeight
            color: selected ? frame.accent
                            : row % 2 === 1 ? UtilityStyle.withOpacity(UtilityStyle.ink, 0.035) : "transparent"

            Row {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 8
                spacing: 8

                Item {
                    visible: cell.column === 0
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter

                    Image {
                        objectName: "applicationIcon"
                        anchors.fill: parent
                        visible: cell.iconSource.toString().length > 0
                        source: cell.iconSource
                        sourceSize: Qt.size(36, 36)
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                    }
                    SymbolImage {
                        anchors.centerIn: parent
                        visible: cell.iconSymbol.length > 0
                        symbol: cell.iconSymbol
                        color: cell.selected ? "white" : UtilityStyle.secondary
                        size: 16
                    }
                }

                Text {
                    width: parent.width - (cell.column === 0 ? 18 + parent.spacing : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    text: cell.display
                    color: cell.ink
                    font.pixelSize: cell.caption ? UtilityStyle.captionSize + 1 : UtilityStyle.bodySize
                    font.family: cell.tabular ? UtilityText.tabularDigitsFamily : Qt.application.font.family
                    elide: cell.column === 0 || cell.column === 4 ? Text.ElideMiddle : Text.ElideRight
                    maximumLineCount: 1
                }
            }

            HoverHandler {
                id: hover
                enabled: cell.column === 0 || cell.column === 4
            }
            ToolTip.visible: hover.hovered && String(cell.toolTip || "").length > 0
            ToolTip.delay: 800
            ToolTip.text: String(cell.toolTip || "")

            TapHandler {
                onTapped: {
                    frame.view.selectRow(cell.row)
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
