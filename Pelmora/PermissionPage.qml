import QtQuick
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// Shown while the notification event streams cannot be read: what is wrong, what to do,
// and the folder that could not be read.
Item {
    id: page

    required property MainWindow controller
    readonly property QtObject store: controller.store
    readonly property string status: store.accessStatus
    readonly property bool denied: status === "denied"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 540)
        spacing: 16

        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            size: 44
            symbol: page.denied ? "lock.shield.fill" : "tray"
            color: PLPalette.accentViolet
        }
        Text {
            objectName: "permissionHeadline"
            Layout.alignment: Qt.AlignHCenter
            text: page.store.accessHeadline
            font.pixelSize: 18
            color: PLPalette.primary
        }
        Text {
            objectName: "permissionExplanation"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, 500)
            Layout.maximumWidth: 500
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: PLPalette.secondary
            text: page.denied
                  ? "macOS 的通知事件流（~/Library/Biome）受「完全磁盘访问」保护。Pelmora 只读解析投递与交互事件，绝不修改系统数据。注意：macOS 26 不再把通知标题/正文落盘，可见的是「谁在何时发了通知」级别的事件。"
                  : page.status === "schemaChanged"
                    ? "macOS 更新了通知事件格式，当前版本无法解析。请更新 Pelmora。"
                    : "还没有检测到通知事件数据。收到任意一条通知后点击「重新检测」。"
        }
        Text {
            objectName: "permissionFolder"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 500
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            font.pixelSize: 12
            color: PLPalette.secondary
            textFormat: Text.PlainText
            text: (page.status === "notFound" ? "未找到的文件夹：" : "无法读取的文件夹：")
                  + page.controller.streamsFolder
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            LiquidGlassButton {
                objectName: "openFDAButton"
                visible: page.denied
                prominent: true
                tint: PLPalette.accentViolet
                text: "打开「完全磁盘访问」设置"
                symbol: "gear"
                onClicked: page.store.openFDASettings()
            }
            LiquidGlassButton {
                objectName: "recheckButton"
                text: "重新检测"
                symbol: "arrow.clockwise"
                onClicked: page.store.pollOnce()
            }
        }
        ConcentricContentCard {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(480, page.width)
            cornerRadius: 16
            padding: 14
            ColumnLayout {
                width: parent.width
                spacing: 6
                SymbolLabel {
                    symbol: "map.fill"
                    text: "授权路径"
                    color: PLPalette.primary
                    font.pixelSize: 13
                    font.bold: true
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: PLPalette.secondary
                    text: "系统设置 → 隐私与安全性 → 完全磁盘访问权限 → 打开 Pelmora 开关（找不到就点 + 选 /Applications 或 dist 下的 Pelmora.app）。"
                }
            }
        }
    }
}
