// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI
import DesignSystem

// A translucent card around its content: material, an optional tint, and a lit hairline
// border from the top-leading corner, all on one rounded shape, with a soft shadow.
// Children go into the card's content, inset by `padding`; the card takes their
// implicit size unless given one.
Item {
    id: card

    property real cornerRadius: 16
    property real padding: 14
    // Transparent stands for "no tint".
    property color tintOverlay: "transparent"
    readonly property bool tinted: tintOverlay.a > 0
    default property alias content: inner.data
    // The layers behind the content, from back to front (a test reads them).
    readonly property var layers: tinted ? ["material", "tint", "border"] : ["material", "border"]

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    LayeredShadow {
        anchors.fill: parent
        radius: card.cornerRadius
        color: Qt.rgba(0, 0, 0, 0.08)
        blur: 14
        offsetY: 5
    }
    Rectangle {
        objectName: "material"
        anchors.fill: parent
        radius: card.cornerRadius
        color: UtilityStyle.regularMaterial
        antialiasing: true
    }
    Rectangle {
        objectName: "tint"
        anchors.fill: parent
        visible: card.tinted
        radius: card.cornerRadius
        color: card.tintOverlay
        opacity: 0.08
        antialiasing: true
    }
    GradientShape {
        objectName: "border"
        anchors.fill: parent
        radius: card.cornerRadius
        borderWidth: 0.75
        startColor: Qt.rgba(1, 1, 1, 0.30)
        endColor: Qt.rgba(1, 1, 1, 0.08)
    }
    Item {
        id: inner
        objectName: "content"
        anchors.fill: parent
        anchors.margins: card.padding
    }
}
