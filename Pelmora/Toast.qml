import QtQuick
import QtQuick.Layouts
import KestrumUI
import DesignSystem

// The store's one-line message, in a capsule near the bottom edge: green with a check
// for a confirmation, red with a cross for an error. It rises from the edge and fades in,
// and leaves the same way; the store decides when the message goes.
Item {
    id: toast

    required property QtObject store
    readonly property bool showing: store.toastMessage !== null && store.toastMessage !== undefined
    // The last message, kept while the capsule leaves.
    property string message: ""
    property bool isError: false
    readonly property color tone: isError ? PLPalette.dangerPrimary : PLPalette.connectedPrimary

    onShowingChanged: update()
    Component.onCompleted: update()
    Connections {
        target: toast.store
        function onToastMessageChanged() { toast.update() }
        function onToastIsErrorChanged() { toast.update() }
    }
    function update() {
        if (showing) {
            message = store.toastMessage
            isError = store.toastIsError
        }
    }

    width: capsule.width
    height: capsule.height + 18
    visible: opacity > 0.01
    opacity: showing ? 1 : 0
    // Risen: 18 above the edge; away: below it.
    property real drop: showing ? 0 : capsule.height + 18
    Behavior on drop { SpringAnimation { spring: 4; damping: 0.42; epsilon: 0.25 } }
    Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

    LayeredShadow {
        x: capsule.x; y: capsule.y
        width: capsule.width; height: capsule.height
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
        color: Qt.tint(PLPalette.windowBase, PLPalette.withOpacity(toast.tone, 0.25))
        border.width: 0.75
        border.color: PLPalette.withOpacity(toast.tone, 0.5)
        RowLayout {
            id: row
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 8
            SymbolImage {
                objectName: "toastSymbol"
                size: 16
                symbol: toast.isError ? "xmark.octagon.fill" : "checkmark.circle.fill"
                color: toast.tone
            }
            Text {
                objectName: "toastText"
                Layout.fillWidth: true
                text: toast.message
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: PLPalette.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
