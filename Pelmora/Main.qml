import QtQuick
import QtQuick.Controls
import DesignSystem
import Pelmora

// Pelmora's main window. An ApplicationWindow, so that the application's menu bar can
// be set as its `menuBar`.
ApplicationWindow {
    id: window

    required property MainWindow controller

    title: "Pelmora"
    width: 1080
    height: 720
    minimumWidth: 920
    minimumHeight: 620
    visible: true
    color: PLPalette.windowBase

    MainView {
        id: mainView
        objectName: "mainView"
        anchors.fill: parent
        controller: window.controller
    }
}
