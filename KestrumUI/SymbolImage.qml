// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI

// One symbol of the suite's table, `size` × `size`: in its own colours while `color` is
// transparent, else as a single-colour shape in `color`. Decorative: the text beside it
// carries the meaning, so it stays out of the accessibility tree.
Image {
    id: root

    property string symbol
    property color color: "transparent"
    property real size: 16

    width: size
    height: size
    sourceSize.width: Math.ceil(size)
    sourceSize.height: Math.ceil(size)
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: symbol.length === 0 ? "" : color.a > 0 ? Symbols.url(symbol, color) : Symbols.url(symbol)

    Accessible.ignored: true
}
