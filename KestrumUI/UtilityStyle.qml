// SPDX-License-Identifier: GPL-3.0-or-later
pragma Singleton
import QtQuick
import KestrumUI

// The one look of the suite's three programs: colours, text sizes, spacing, corner radii
// and the press spring, kept in one place. Text sizes follow the desktop's own font: the
// design's sizes are given for a 13-pixel body text and scale with the font the user
// chose, so a larger system font makes every view's text larger in proportion. Other
// lengths are in logical pixels, which Qt scales with the screen. Label colours follow the
// system palette's text colour, so a dark palette gives light labels.
QtObject {
    id: style

    property SystemPalette systemPalette: SystemPalette {
        colorGroup: SystemPalette.Active
    }

    readonly property bool dark: systemPalette.window.hslLightness < 0.5
    readonly property color windowBase: systemPalette.window
    readonly property color ink: systemPalette.windowText
    readonly property color primary: withOpacity(ink, 0.85)
    readonly property color secondary: withOpacity(ink, 0.5)
    readonly property color tertiary: withOpacity(ink, 0.26)
    // Hairlines and the faint fills of hovered and alternate rows.
    readonly property color separator: withOpacity(ink, 0.1)
    readonly property color frameEdge: withOpacity(ink, 0.12)
    readonly property color alternateRow: withOpacity(ink, 0.035)

    readonly property color orange: "#ff9500"
    readonly property color green: "#34c759"
    readonly property color red: "#ff3b30"
    readonly property color blue: "#007aff"
    readonly property color indigo: "#5856d6"
    readonly property color teal: "#30b0c7"
    // The ring around the control that has the keyboard focus: the desktop's highlight.
    readonly property color focusRing: systemPalette.highlight

    // Nothing is blurred behind a Qt Quick window, so a material is a fill of the window's
    // own tone that lets what lies behind it show through: "regular" is the denser, the
    // "ultra-thin" the lighter.
    readonly property color regularMaterial: dark ? Qt.rgba(0.16, 0.16, 0.18, 0.72) : Qt.rgba(1, 1, 1, 0.62)
    readonly property color ultraThinMaterial: dark ? Qt.rgba(0.16, 0.16, 0.18, 0.38) : Qt.rgba(1, 1, 1, 0.34)
    // The frosted tile behind an icon, and its lit edge.
    readonly property color glass: dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.55)
    readonly property color glassEdge: Qt.rgba(1, 1, 1, dark ? 0.18 : 0.6)
    // The fill of tables and lists on the window's background.
    readonly property color tableBase: dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(1, 1, 1, 0.75)

    // Text sizes: the design's size for a 13-pixel body text, scaled to the system's.
    readonly property real textScale: UtilityText.systemFontPixelSize / 13
    function fontSize(designSize) {
        return Math.max(1, Math.round(designSize * textScale))
    }
    readonly property int captionSize: fontSize(10)
    readonly property int footnoteSize: fontSize(11)
    readonly property int subheadlineSize: fontSize(11)
    readonly property int calloutSize: fontSize(12)
    readonly property int bodySize: fontSize(13)
    readonly property int headlineSize: fontSize(14)
    readonly property int title3Size: fontSize(15)
    readonly property int title2Size: fontSize(17)
    readonly property int title1Size: fontSize(18)
    readonly property int figureSize: fontSize(24)
    readonly property int largeTitleSize: fontSize(29)

    // Spacing between neighbours and the margins of panes.
    readonly property real spacingTight: 4
    readonly property real spacingSmall: 6
    readonly property real spacing: 8
    readonly property real spacingMedium: 10
    readonly property real spacingLarge: 14
    readonly property real paneMargin: 22
    readonly property real windowMargin: 25

    // Corner radii of small controls, rows, cards and sheets.
    readonly property real radiusSmall: 7
    readonly property real radiusRow: 10
    readonly property real radiusCard: 14
    readonly property real radiusSheet: 16

    // A colour with its opacity multiplied by `opacity` (0…1).
    function withOpacity(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity)
    }

    // The edge of a symbol drawn beside text of `pixelSize`: symbols are drawn a little
    // larger than the letters, as their pictures do not fill their square.
    function symbolSize(pixelSize) {
        return Math.round(pixelSize * 1.15)
    }

    // How far a spring has travelled from its start (0) to its target (1) `seconds` after
    // it was released from rest: a damped harmonic oscillator whose undamped period is
    // `response` seconds and whose damping is `dampingFraction` of the critical damping.
    // Below 1 it overshoots a little and settles.
    function springProgress(seconds, response, dampingFraction) {
        if (seconds <= 0)
            return 0
        const omega = 2 * Math.PI / response
        const zeta = dampingFraction
        const decay = Math.exp(-zeta * omega * seconds)
        if (zeta >= 1)
            return 1 - decay * (1 + omega * seconds)
        const damped = omega * Math.sqrt(1 - zeta * zeta)
        return 1 - decay * (Math.cos(damped * seconds) + zeta * omega / damped * Math.sin(damped * seconds))
    }
    // The time after which such a spring stays within a thousandth of its target.
    function springSettleTime(response, dampingFraction) {
        const omega = 2 * Math.PI / response
        return Math.log(1000) / (Math.min(dampingFraction, 1) * omega)
    }
}
