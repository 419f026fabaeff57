// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Shapes

// A rounded rectangle coloured by a linear gradient from (x1, y1) to (x2, y2) in the
// item's own coordinates: filled whole, or, with a positive `borderWidth`, only a border
// of that width stroked inside it. Drawn as one shape (for a border, the outer rounded
// rectangle minus the inner one), so that it works under the software renderer, which
// has no shader effects.
Shape {
    id: ring

    property real radius: 0
    property real borderWidth: 0
    property color startColor: "white"
    property color endColor: "transparent"
    // Top-leading to bottom-trailing unless told otherwise.
    property real x1: 0
    property real y1: 0
    property real x2: width
    property real y2: height

    function roundedRect(x, y, w, h, r) {
        r = Math.max(0, Math.min(r, w / 2, h / 2))
        return "M" + (x + r) + " " + y + " H" + (x + w - r)
             + " A" + r + " " + r + " 0 0 1 " + (x + w) + " " + (y + r)
             + " V" + (y + h - r)
             + " A" + r + " " + r + " 0 0 1 " + (x + w - r) + " " + (y + h)
             + " H" + (x + r)
             + " A" + r + " " + r + " 0 0 1 " + x + " " + (y + h - r)
             + " V" + (y + r)
             + " A" + r + " " + r + " 0 0 1 " + (x + r) + " " + y + " Z"
    }

    antialiasing: true

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillRule: ShapePath.OddEvenFill
        fillGradient: LinearGradient {
            x1: ring.x1
            y1: ring.y1
            x2: ring.x2
            y2: ring.y2
            GradientStop { position: 0; color: ring.startColor }
            GradientStop { position: 1; color: ring.endColor }
        }
        PathSvg {
            path: ring.width <= 0 || ring.height <= 0 ? "" :
                  ring.borderWidth <= 0 ? ring.roundedRect(0, 0, ring.width, ring.height, ring.radius) :
                  ring.roundedRect(0, 0, ring.width, ring.height, ring.radius) + " "
                  + ring.roundedRect(ring.borderWidth, ring.borderWidth,
                                     ring.width - 2 * ring.borderWidth,
                                     ring.height - 2 * ring.borderWidth,
                                     ring.radius - ring.borderWidth)
        }
    }
}
