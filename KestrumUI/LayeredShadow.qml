// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick

// A soft shadow under a rounded shape, drawn as a few concentric rounded rectangles of
// falling opacity. It needs no shader, so it also draws under Qt Quick's software
// renderer (offscreen, and where OpenGL is emulated). Place it as a sibling behind the
// shape, with the shape's geometry: it offsets and spreads itself.
Item {
    id: shadow

    property color color: Qt.rgba(0, 0, 0, 0.08)
    property real radius: 0       // the shape's corner radius
    property real blur: 8         // blur radius
    property real offsetX: 0
    property real offsetY: 0
    // Rings from the outer edge of the blur inwards; their opacities add up to about the
    // colour's own where they all overlap.
    readonly property int layers: Math.max(2, Math.min(6, Math.ceil(blur / 2.5)))

    Repeater {
        model: shadow.layers
        Rectangle {
            required property int index
            readonly property real spread: shadow.blur * (shadow.layers - index) / shadow.layers - shadow.blur / 2
            x: shadow.offsetX - spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: Math.max(0, shadow.radius + spread)
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b,
                           1 - Math.pow(1 - shadow.color.a, 1 / shadow.layers))
            antialiasing: true
        }
    }
}
