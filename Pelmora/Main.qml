// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import KestrumUI
import QtQuick.Controls
import Pelmora

// Pelmora's main window. An ApplicationWindow, so that the application's menu bar can
// be set as its `menuBar`.
ApplicationWindow {
    id: window

    required property MainWindow controller
    // The tray application that runs the window: its menu bar's actions. None when the
    // window is shown on its own (as in the window's tests).
    property PelmoraAppDelegate app: null

    title: "Pelmora"
    width: 1080
    height: 720
    minimumWidth: 920
    minimumHeight: 620
    visible: true
    color: UtilityStyle.windowBase

    // Made from its file with its required properties, rather than from an inline
    // component, which Qt 6.4's tools cannot bind to this file's ids.
    menuBar: Loader {
        id: menuBarLoader
        function load() {
            if (window.app !== null)
                setSource(Qt.resolvedUrl("PelmoraMenuBar.qml"), {app: window.app, mainWindow: window})
            else
                source = ""
        }
    }
    onAppChanged: menuBarLoader.load()
    Component.onCompleted: menuBarLoader.load()

    MainView {
        id: mainView
        objectName: "mainView"
        anchors.fill: parent
        controller: window.controller
        menuBarShortcuts: window.app !== null
    }
}
