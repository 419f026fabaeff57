// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// Shown while no notification recorder runs and nothing was ever archived: what the
// recorder keeps and what it never keeps, and the one button that starts it now and at
// every login.
Item {
    id: page

    required property MainWindow controller
    readonly property RecordingState recording: controller.store.recording

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 540)
        spacing: 16

        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            size: 44
            symbol: "bell.badge"
            color: PLPalette.accentViolet
        }
        Text {
            objectName: "firstRunHeadline"
            Layout.alignment: Qt.AlignHCenter
            text: "开始记录通知"
            font.pixelSize: UtilityStyle.fontSize(18)
            color: UtilityStyle.primary
        }
        Text {
            objectName: "firstRunExplanation"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, 500)
            Layout.maximumWidth: 500
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: UtilityStyle.fontSize(13)
            color: UtilityStyle.secondary
            text: "Pelmora 通过通知记录器 pelmora-recorder 得知桌面通知：它在后台监视本次会话的通知，记下哪个应用在何时发出通知，以及你是否点开或关闭了它。"
        }
        GlassButton {
            objectName: "startRecordingButton"
            Layout.alignment: Qt.AlignHCenter
            prominent: true
            tint: PLPalette.accentViolet
            text: "开始记录通知"
            symbol: "play"
            enabled: !page.recording.busy
            onClicked: page.recording.start()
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
                    symbol: "lock.shield.fill"
                    text: "记录什么，不记录什么"
                    color: UtilityStyle.primary
                    font.pixelSize: UtilityStyle.fontSize(13)
                    font.bold: true
                }
                Text {
                    objectName: "firstRunPrivacy"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: UtilityStyle.fontSize(12)
                    color: UtilityStyle.secondary
                    text: "只记录应用的名称、桌面条目和时间。通知的标题、正文、图标和按钮从不记录，记录也只保存在这台电脑上。"
                }
                Text {
                    objectName: "firstRunAutostart"
                    Layout.fillWidth: true
                    wrapMode: Text.WrapAnywhere
                    textFormat: Text.PlainText
                    font.pixelSize: UtilityStyle.fontSize(12)
                    color: UtilityStyle.secondary
                    text: "按下按钮后，记录器立即开始运行，并写入自动启动项 " + page.recording.autostartPath + "，以后每次登录都会自动记录；可随时在偏好设置中关闭。"
                }
            }
        }
    }
}
