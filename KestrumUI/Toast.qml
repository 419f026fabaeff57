// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import KestrumUI

// A one-line message in a capsule near the bottom edge of a pane: a check in
// `confirmColor` for a confirmation, a cross in `errorColor` for an error, on a capsule
// tinted with that colour. While `shown` it rises from the edge and fades in; it leaves
// the same way, keeping its last message until it is gone. The caller decides when the
// message goes. (UtilityNotice is the same outcome as a line within the page.)
//
// For assistive technology it is one element that reads its message: an alert for an
// error, a status line for a confirmation, so that a screen reader announces it as it
// shows.
Item {
    id: toast

    required property bool shown
    required property string message
    property bool isError: false
    property color confirmColor: UtilityStyle.green
    property color errorColor: UtilityStyle.red
    // The margin below the capsule.
    property real bottomMargin: 18

    // The last message, kept while the capsule leaves.
    property string shownMessage: ""
    property bool shownIsError: false
    readonly property color tone: shownIsError ? errorColor : confirmColor

    function update() {
        if (shown) {
            shownMessage = message
            shownIsError = isError
        }
    }
    onShownChanged: update()
    onMessageChanged: update()
    onIsErrorChanged: update()
    Component.onCompleted: update()

    width: capsule.width
    height: capsule.height + bottomMargin

    Accessible.role: shownIsError ? Accessible.AlertMessage : Accessible.StatusBar
    Accessible.name: shownMessage
    visible: opacity > 0.01
    opacity: shown ? 1 : 0
    // Risen: `bottomMargin` above the edge; away: below it.
    property real drop: shown ? 0 : capsule.height + bottomMargin
    Behavior on drop { SpringAnimation { spring: 4; damping: 0.42; epsilon: 0.25 } }
    Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

    LayeredShadow {
        x: capsule.x
        y: capsule.y
        width: capsule.width
        height: capsule.height
        radius: capsule.radius
        color: Qt.rgba(0, 0, 0, 0.18)
        blur: 14
        offsetY: 6
    }
    Rectangle {
        id: capsule
        objectName: "toastCapsule"
        y: toast.drop
        width: Math.min(row.implicitWidth + 32, 640)
        height: row.implicitHeight + 20
        radius: height / 2
        // Tinted glass over whatever scrolls beneath, kept opaque enough to read.
        color: Qt.tint(UtilityStyle.windowBase, UtilityStyle.withOpacity(toast.tone, 0.25))
        border.width: 0.75
        border.color: UtilityStyle.withOpacity(toast.tone, 0.5)
        RowLayout {
            id: row
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: UtilityStyle.spacing
            SymbolImage {
                objectName: "toastSymbol"
                Accessible.ignored: true
                size: UtilityStyle.symbolSize(UtilityStyle.bodySize)
                symbol: toast.shownIsError ? "xmark.octagon.fill" : "checkmark.circle.fill"
                color: toast.tone
            }
            Text {
                objectName: "toastText"
                Accessible.ignored: true
                Layout.fillWidth: true
                text: toast.shownMessage
                textFormat: Text.PlainText
                font.pixelSize: UtilityStyle.fontSize(12.5)
                font.weight: Font.DemiBold
                color: UtilityStyle.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
