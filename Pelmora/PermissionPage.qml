// SPDX-License-Identifier: GPL-3.0-or-later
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
    readonly property NotifyStore store: controller.store
    readonly property AccessState access: store.access

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 540)
        spacing: 16

        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            size: 44
            symbol: page.access.pageSymbol
            color: PLPalette.accentViolet
        }
        Text {
            objectName: "permissionHeadline"
            Layout.alignment: Qt.AlignHCenter
            text: page.access.accessHeadline
            font.pixelSize: UtilityStyle.fontSize(18)
            color: UtilityStyle.primary
        }
        Text {
            objectName: "permissionExplanation"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, 500)
            Layout.maximumWidth: 500
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: UtilityStyle.fontSize(13)
            color: UtilityStyle.secondary
            text: page.access.accessExplanation
        }
        Text {
            objectName: "permissionFolder"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 500
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            font.pixelSize: UtilityStyle.fontSize(12)
            color: UtilityStyle.secondary
            textFormat: Text.PlainText
            text: page.access.folderLabel + page.controller.streamsFolder
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            GlassButton {
                objectName: "openFDAButton"
                visible: page.access.actionOpensSettings
                prominent: true
                tint: PLPalette.accentViolet
                text: "打开「完全磁盘访问」设置"
                symbol: "gear"
                onClicked: page.store.openFDASettings()
            }
            GlassButton {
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
                    color: UtilityStyle.primary
                    font.pixelSize: UtilityStyle.fontSize(13)
                    font.bold: true
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: UtilityStyle.fontSize(12)
                    color: UtilityStyle.secondary
                    text: "系统设置 → 隐私与安全性 → 完全磁盘访问权限 → 打开 Pelmora 开关（找不到就点 + 选 /Applications 或 dist 下的 Pelmora.app）。"
                }
            }
        }
    }
}
