// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick

// A one-line text whose characters change like a counter's: each character that differs
// from the one in its place rolls up out of view while the new one rises in from below.
// Places are counted from the end, so units stay over units when the length changes
// ("9.9%" → "10.0%": the new "1" rises in front). The first text appears without motion.
Item {
    id: root

    property string text
    property font font
    property color color: "black"
    // Milliseconds of one roll; 0 changes characters without motion.
    property int duration: 350
    // True while characters are rolling.
    readonly property bool transitioning: settle.running

    implicitWidth: row.implicitWidth
    implicitHeight: metrics.height

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    onTextChanged: sync()
    Component.onCompleted: {
        sync()
        d.animate = true
    }

    function sync() {
        const chars = Array.from(text)
        const extra = chars.length - glyphs.count
        if (extra > 0) {
            for (let i = 0; i < extra; ++i)
                glyphs.insert(i, { "glyph": chars[i] })
        } else if (extra < 0) {
            glyphs.remove(0, -extra)
        }
        for (let i = Math.max(extra, 0); i < chars.length; ++i) {
            if (glyphs.get(i).glyph !== chars[i])
                glyphs.setProperty(i, "glyph", chars[i])
        }
        // Placed now rather than in the next frame's polish, where moving them would ask
        // for one more frame right after that one.
        row.forceLayout()
    }

    QtObject {
        id: d
        property bool animate: false
    }

    // Every roll starts with a change of text and lasts `duration`.
    Timer {
        id: settle
        interval: root.duration
    }

    FontMetrics {
        id: metrics
        font: root.font
    }

    ListModel {
        id: glyphs
    }

    Row {
        id: row
        Repeater {
            model: glyphs
            delegate: Item {
                id: place

                required property string glyph
                property string previous

                width: {
                    metrics.font
                    return metrics.advanceWidth(glyph)
                }
                height: metrics.height
                clip: roll.running

                function start(from) {
                    leaving.text = from
                    if (d.animate && root.duration > 0) {
                        roll.restart()
                        settle.restart()
                    }
                }
                onGlyphChanged: {
                    start(previous)
                    previous = glyph
                }
                Component.onCompleted: {
                    previous = glyph
                    start("")
                }

                Text {
                    id: leaving
                    objectName: "leaving"
                    font: root.font
                    color: root.color
                    opacity: 0
                    Accessible.ignored: true
                }
                Text {
                    id: arriving
                    objectName: "arriving"
                    text: place.glyph
                    font: root.font
                    color: root.color
                    Accessible.ignored: true
                }

                ParallelAnimation {
                    id: roll
                    NumberAnimation {
                        target: arriving; property: "y"
                        from: place.height; to: 0
                        duration: root.duration; easing.type: Easing.OutCubic
                    }
                    NumberAnimation {
                        target: arriving; property: "opacity"
                        from: 0; to: 1
                        duration: root.duration; easing.type: Easing.OutCubic
                    }
                    NumberAnimation {
                        target: leaving; property: "y"
                        from: 0; to: -place.height
                        duration: root.duration; easing.type: Easing.OutCubic
                    }
                    NumberAnimation {
                        target: leaving; property: "opacity"
                        from: 1; to: 0
                        duration: root.duration; easing.type: Easing.OutCubic
                    }
                }
            }
        }
    }
}
