import QtQuick
import QtQuick.Controls
import KestrumUI
import Sorvane

ApplicationWindow {
    id: window
    required property DesktopView view
    title: "桌面整理器"
    width: 990
    height: 720
    visible: true
}
