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
    property QtObject app: null

    title: "Pelmora"
    width: 1080
    height: 720
    minimumWidth: 920
    minimumHeight: 620
    visible: true
    color: UtilityStyle.windowBase

    menuBar: Loader {
        active: window.app !== null
        sourceComponent: PelmoraMenuBar {
            app: window.app
            mainWindow: window
        }
    }

    MainView {
        id: mainView
        objectName: "mainView"
        anchors.fill: parent
        controller: window.controller
    }
}
