// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import KestrumUI

// The large card at the top of a window: a tinted icon tile, the title over a subtitle,
// and the caller's trailing content at the far end, on a card washed diagonally with
// `tint` and edged with a fine line of it.
//
//     UtilityHeader {
//         title: "后台管理器"; subtitle: "…"; icon: "waveform.path.ecg"; tint: accent
//         TrendChart { }          // trailing content: one item, or none
//     }
Item {
    id: root

    required property string title
    required property string subtitle
    required property string icon
    required property color tint
    default property alias trailing: trailingSlot.data

    readonly property real cornerRadius: 22
    readonly property real padding: 19

    implicitWidth: row.implicitWidth + 2 * padding
    implicitHeight: row.implicitHeight + 2 * padding
    Layout.fillWidth: true

    Shape {
        id: wash
        objectName: "headerWash"
        anchors.fill: parent

        // The wash runs from the top-leading to the bottom-trailing corner with its bands
        // parallel to the other diagonal, whatever the card's proportions: the gradient
        // line is the normal of that diagonal, long enough to end on the far corner.
        readonly property real w: width
        readonly property real h: height
        readonly property real reach: w * w + h * h > 0 ? 2 * w * h / (w * w + h * h) : 0
        readonly property real r: Math.min(root.cornerRadius, w / 2, h / 2)

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: wash.reach * wash.h
                y2: wash.reach * wash.w
                GradientStop { position: 0; color: UtilityStyle.withOpacity(root.tint, 0.11) }
                GradientStop { position: 0.5; color: UtilityStyle.withOpacity(root.tint, 0.025) }
                GradientStop { position: 1; color: UtilityStyle.withOpacity(UtilityStyle.primary, 0.025) }
            }
            startX: wash.r
            startY: 0
            PathLine { x: wash.w - wash.r; y: 0 }
            PathArc { x: wash.w; y: wash.r; radiusX: wash.r; radiusY: wash.r }
            PathLine { x: wash.w; y: wash.h - wash.r }
            PathArc { x: wash.w - wash.r; y: wash.h; radiusX: wash.r; radiusY: wash.r }
            PathLine { x: wash.r; y: wash.h }
            PathArc { x: 0; y: wash.h - wash.r; radiusX: wash.r; radiusY: wash.r }
            PathLine { x: 0; y: wash.r }
            PathArc { x: wash.r; y: 0; radiusX: wash.r; radiusY: wash.r }
        }
    }

    TextMetrics {
        id: titleMetrics
        font: titleText.font
        text: root.title
    }
    TextMetrics {
        id: subtitleMetrics
        font: subtitleText.font
        text: root.subtitle
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: root.padding
        spacing: 17

        Item {
            id: tile
            objectName: "headerTile"
            Layout.preferredWidth: 62
            Layout.preferredHeight: 62
            Layout.alignment: Qt.AlignVCenter
            Accessible.ignored: true

            Rectangle {
                anchors.fill: parent
                radius: 19
                color: UtilityStyle.glass
                border.width: 0.75
                border.color: UtilityStyle.glassEdge
            }
            Rectangle {
                anchors.fill: parent
                radius: 19
                color: UtilityStyle.withOpacity(root.tint, 0.16)
            }
            SymbolImage {
                anchors.centerIn: parent
                symbol: root.icon
                color: root.tint
                size: UtilityStyle.symbolSize(25)
            }
        }

        ColumnLayout {
            id: texts
            objectName: "headerTexts"
            spacing: 4
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            // As wide as the longer line wants, and never wider: the room beyond it
            // belongs to the gap before the trailing content.
            Layout.preferredWidth: Math.ceil(Math.max(titleMetrics.advanceWidth, subtitleMetrics.advanceWidth)) + 1
            Layout.maximumWidth: Layout.preferredWidth

            Text {
                id: titleText
                objectName: "headerTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                color: UtilityStyle.primary
                font.pixelSize: UtilityStyle.largeTitleSize
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: root.title
            }

            Text {
                id: subtitleText
                objectName: "headerSubtitle"
                Layout.fillWidth: true
                // Shortened in the middle, so both the beginning and the end of a long
                // path stay visible.
                text: UtilityText.elideMiddle(root.subtitle, font, width, 2)
                textFormat: Text.PlainText
                color: UtilityStyle.secondary
                font.pixelSize: UtilityStyle.calloutSize
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: root.subtitle
            }
        }

        Item {
            id: gap
            objectName: "headerGap"
            Layout.fillWidth: true
            Layout.minimumWidth: 16
            Layout.preferredWidth: 16
        }

        Row {
            id: trailingSlot
            objectName: "headerTrailing"
            Layout.alignment: Qt.AlignVCenter
            visible: children.length > 0
        }
    }

    Rectangle {
        objectName: "headerEdge"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: UtilityStyle.withOpacity(root.tint, 0.13)
        Accessible.ignored: true
    }
}
