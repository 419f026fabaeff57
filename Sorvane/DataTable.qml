import QtQuick
import QtQuick.Controls
import KestrumUI

// A table of one of the view's models: a header row of `titles`, the rows with
// alternating backgrounds and one selected row, and, with `checkColumn`, checkboxes in
// the first column (role "chosen"; disabled while `busy` or for a row with a conflict),
// and a row's conflict shown in orange in `warningColumn`.
// Columns start at their ideal widths; room beyond that goes to the columns by
// `growth`, and a narrower table shrinks them towards their minimum widths. Cells show
// one line: long texts are shortened in the middle, their full text is the tool tip.
Rectangle {
    id: frame

    required property var model
    required property var titles
    required property var minimumWidths
    required property var idealWidths
    required property var growth
    required property int selectedRow
    required property color accent
    property bool checkColumn: false
    // The column whose cell turns orange for a row with a conflict, or -1.
    property int warningColumn: -1
    property bool busy: false
    property string accessibleName

    signal rowClicked(int row)
    signal moved(int delta)
    signal checked(int row, bool on)

    readonly property int rowHeight: 26
    readonly property real innerWidth: width - 2 * border.width

    radius: 10
    color: Qt.rgba(1, 1, 1, 0.75)
    border.width: 1
    border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.12)
    clip: true

    Accessible.role: Accessible.Table
    Accessible.name: accessibleName

    function sum(list) {
        return list.reduce((a, b) => a + b, 0)
    }

    function columnWidth(column) {
        const available = innerWidth
        const ideal = sum(idealWidths)
        if (available >= ideal) {
            const shares = sum(growth)
            const extra = available - ideal
            return Math.floor(idealWidths[column] + (shares > 0 ? extra * growth[column] / shares : 0))
        }
        const minimum = sum(minimumWidths)
        const t = Math.max(0, (available - minimum) / Math.max(1, ideal - minimum))
        return Math.floor(minimumWidths[column] + t * (idealWidths[column] - minimumWidths[column]))
    }

    Row {
        id: header
        objectName: "tableHeader"
        x: frame.border.width - table.contentX
        y: frame.border.width
        height: 28

        Repeater {
            model: frame.titles

            delegate: Item {
                id: headerCell
                required property string modelData
                required property int index

                width: frame.columnWidth(index)
                height: header.height
                Accessible.role: Accessible.ColumnHeader
                Accessible.name: modelData

                Text {
                    x: frame.checkColumn && headerCell.index === 0 ? 0 : 10
                    width: frame.checkColumn && headerCell.index === 0 ? parent.width : parent.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: frame.checkColumn && headerCell.index === 0 ? Text.AlignHCenter : Text.AlignLeft
                    text: headerCell.modelData
                    color: UtilityStyle.secondary
                    font.pixelSize: UtilityStyle.subheadlineSize
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: parent.height - 12
                    color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1)
                    visible: headerCell.index < frame.titles.length - 1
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
        model: frame.model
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
            readonly property color ink: selected ? "white"
                                                  : warns ? UtilityStyle.orange
                                                  : secondary ? UtilityStyle.secondary : UtilityStyle.primary

            implicitHeight: frame.rowHeight
            color: selected ? frame.accent
                            : row % 2 === 1 ? UtilityStyle.withOpacity(UtilityStyle.ink, 0.035) : "transparent"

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
                    font.family: cell.tabular ? UtilityText.tabularDigitsFamily : Qt.application.font.family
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
