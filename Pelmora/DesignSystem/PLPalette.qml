pragma Singleton
import QtQuick

// Pelmora's six accent colours, all opaque, and the translucent fills that stand in for
// the platform's blurred materials. Text colours follow the system palette, so a dark
// palette gives light labels.
QtObject {
    readonly property color accentCyan: Qt.rgba(0.18, 0.76, 0.98, 1)
    readonly property color accentIndigo: Qt.rgba(0.38, 0.54, 0.98, 1)
    readonly property color accentViolet: Qt.rgba(0.62, 0.45, 0.98, 1)
    readonly property color connectedPrimary: Qt.rgba(0.10, 0.86, 0.64, 1)
    readonly property color warningPrimary: Qt.rgba(0.98, 0.66, 0.16, 1)
    readonly property color dangerPrimary: Qt.rgba(0.98, 0.34, 0.40, 1)

    property SystemPalette systemPalette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool dark: systemPalette.window.hslLightness < 0.5
    readonly property color ink: systemPalette.windowText
    readonly property color primary: withOpacity(ink, 0.88)
    readonly property color secondary: withOpacity(ink, 0.55)
    readonly property color tertiary: withOpacity(ink, 0.32)
    readonly property color windowBase: systemPalette.window

    // Materials: nothing is blurred behind a Qt Quick window, so a material is a fill of
    // the window's own tone that lets the gradients below it show through.
    readonly property color regularMaterial: dark ? Qt.rgba(0.16, 0.16, 0.18, 0.72) : Qt.rgba(1, 1, 1, 0.62)
    readonly property color ultraThinMaterial: dark ? Qt.rgba(0.16, 0.16, 0.18, 0.38) : Qt.rgba(1, 1, 1, 0.34)

    // A colour with its opacity multiplied by `opacity` (0…1).
    function withOpacity(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity)
    }
}
