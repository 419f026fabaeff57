pragma Singleton
import QtQuick

// The colours and text sizes that the suite's views share, kept in one place so that the
// three programs look alike. Lengths are in logical pixels, which Qt scales with the
// screen, so the views keep their proportions on a high-density display. Label colours
// follow the system palette's text colour, so a dark palette gives light labels.
QtObject {
    id: style

    property SystemPalette systemPalette: SystemPalette {
        colorGroup: SystemPalette.Active
    }

    readonly property color ink: systemPalette.windowText
    readonly property color primary: withOpacity(ink, 0.85)
    readonly property color secondary: withOpacity(ink, 0.5)
    readonly property color tertiary: withOpacity(ink, 0.26)

    readonly property color orange: "#ff9500"
    readonly property color green: "#34c759"
    readonly property color red: "#ff3b30"
    readonly property color blue: "#007aff"
    readonly property color indigo: "#5856d6"
    readonly property color teal: "#30b0c7"

    // Stands in for the platform's blurred "regular" material: a frosted layer that
    // lets what lies behind it show through.
    readonly property color glass: Qt.rgba(1, 1, 1, 0.55)
    readonly property color glassEdge: Qt.rgba(1, 1, 1, 0.6)

    readonly property int captionSize: 10
    readonly property int subheadlineSize: 11
    readonly property int calloutSize: 12
    readonly property int bodySize: 13
    readonly property int title3Size: 15
    readonly property int title2Size: 17

    // A colour with its opacity multiplied by `opacity` (0…1).
    function withOpacity(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity)
    }

    // The edge of a symbol drawn beside text of `pixelSize`: symbols are drawn a little
    // larger than the letters, as their pictures do not fill their square.
    function symbolSize(pixelSize) {
        return Math.round(pixelSize * 1.15)
    }
}
