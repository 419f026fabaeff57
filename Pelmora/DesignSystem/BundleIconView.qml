// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI
import DesignSystem

// An application's icon in a `size` × `size` frame, aspect kept. `source` is the icon's
// image URL (image://appicon/…), or empty when the application is unknown; then, and
// whenever the image cannot be loaded, a tinted rounded square with a bell stands in.
Item {
    id: view

    property string bundleID
    property real size: 24
    // The icon's URL as given, else what `iconProvider` (a function from a bundle
    // identifier to a URL, or "" for none) answers.
    property url source
    property var iconProvider: null
    readonly property url resolvedSource: String(source).length > 0 ? source
        : typeof iconProvider === "function" ? iconProvider.call(view, bundleID) : ""
    readonly property bool showsFallback: icon.status !== Image.Ready

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Image {
        id: icon
        objectName: "icon"
        anchors.fill: parent
        source: view.resolvedSource
        sourceSize.width: Math.ceil(view.size * 2)
        sourceSize.height: Math.ceil(view.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        asynchronous: false
        visible: status === Image.Ready
    }
    Item {
        objectName: "fallback"
        anchors.fill: parent
        visible: view.showsFallback
        Rectangle {
            objectName: "fallbackSquare"
            anchors.fill: parent
            radius: view.size * 0.28
            color: UtilityStyle.withOpacity(PLPalette.accentIndigo, 0.16)
            antialiasing: true
        }
        SymbolImage {
            objectName: "fallbackBell"
            anchors.centerIn: parent
            size: view.size * 0.45
            symbol: "bell.fill"
            color: PLPalette.accentIndigo
        }
    }
    Accessible.ignored: true
}
