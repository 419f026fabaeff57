// SPDX-License-Identifier: GPL-3.0-or-later
pragma Singleton
import QtQuick

// Pelmora's six accent colours, all opaque. They sit on top of the suite's style
// (UtilityStyle in KestrumUI), which gives the text colours, the materials and the
// window's base; Pelmora adds only its accents.
QtObject {
    readonly property color accentCyan: Qt.rgba(0.18, 0.76, 0.98, 1)
    readonly property color accentIndigo: Qt.rgba(0.38, 0.54, 0.98, 1)
    readonly property color accentViolet: Qt.rgba(0.62, 0.45, 0.98, 1)
    readonly property color connectedPrimary: Qt.rgba(0.10, 0.86, 0.64, 1)
    readonly property color warningPrimary: Qt.rgba(0.98, 0.66, 0.16, 1)
    readonly property color dangerPrimary: Qt.rgba(0.98, 0.34, 0.40, 1)
}
