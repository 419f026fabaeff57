// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import KestrumUI

// The machine's CPU over the last minute: an area washed with `accent` under a line of
// it, no axes, the height fixed to 0–100 %. `points` hold x from 0 (oldest) to 1
// (newest) and y from 0 to 1.
Item {
    id: chart

    required property var points
    required property color accent

    implicitWidth: 144
    implicitHeight: 45

    Accessible.role: Accessible.Chart
    Accessible.name: "整机 CPU 使用率趋势"

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: "最近约一分钟的整机 CPU 使用率"

    // Half the line's width stays free at every edge, so the line is never clipped.
    readonly property real inset: 0.9
    readonly property var line: {
        const w = width - 2 * inset
        const h = height - 2 * inset
        return points.map(p => Qt.point(inset + p.x * w, inset + (1 - p.y) * h))
    }
    readonly property var area: line.length < 2 ? [] :
        [Qt.point(line[0].x, height)].concat(line, [Qt.point(line[line.length - 1].x, height)])

    // The shape's outline is built in its polish, which marks it for drawing: done in the
    // next frame's polish, that would ask for one more frame right after it.
    onAreaChanged: polishSoon.restart()
    Timer {
        id: polishSoon
        interval: 0
        onTriggered: shape.ensurePolished()
    }

    Shape {
        id: shape
        anchors.fill: parent

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: 0; y2: chart.height
                GradientStop { position: 0; color: UtilityStyle.withOpacity(chart.accent, 0.24) }
                GradientStop { position: 1; color: UtilityStyle.withOpacity(chart.accent, 0.02) }
            }
            PathPolyline { path: chart.area }
        }

        ShapePath {
            strokeWidth: 1.8
            strokeColor: chart.accent
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathPolyline { path: chart.line.length < 2 ? [] : chart.line }
        }
    }
}
