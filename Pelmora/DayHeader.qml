// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI
import Pelmora

// A day's header in the timeline: the day and its number of rows, pinned at the top while
// the day's rows scroll beneath it. Read by a screen reader as one line of text.
Rectangle {
    id: header

    required property string section
    // A section header is a child of the list's content item; the list lies in the
    // timeline.
    readonly property ListView list: parent !== null ? parent.parent as ListView : null
    readonly property Timeline timeline: list !== null ? list.parent as Timeline : null
    // Read again whenever the rows change (the revision only counts up).
    readonly property int rows: timeline !== null && timeline.controller.listRevision >= 0
                                ? timeline.controller.dayCount(section) : 0

    objectName: "dayHeader"
    width: list !== null ? list.width - list.leftMargin - list.rightMargin : 0
    height: 30
    radius: 8
    // Nearly opaque: pinned at the top, the header lies over the rows that scroll
    // beneath it.
    color: Qt.rgba(UtilityStyle.windowBase.r, UtilityStyle.windowBase.g, UtilityStyle.windowBase.b, 0.94)
    border.width: 0.75
    border.color: Qt.rgba(1, 1, 1, 0.5)
    Accessible.role: Accessible.StaticText
    Accessible.name: section + "，" + rows + " 条"

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 10
        spacing: 8
        Text {
            text: header.section
            font.pixelSize: UtilityStyle.fontSize(12)
            font.bold: true
            color: UtilityStyle.primary
            anchors.baseline: count.baseline
        }
        Text {
            id: count
            text: header.rows + " 条"
            font.pixelSize: UtilityStyle.fontSize(11)
            font.weight: Font.Medium
            color: UtilityStyle.secondary
        }
    }
}
