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
            // Without a recorder nothing new arrives, whatever the folder says.
            GlassButton {
                objectName: "permissionStartButton"
                visible: !page.store.recording.running
                enabled: !page.store.recording.busy
                prominent: true
                tint: PLPalette.accentViolet
                text: page.store.recording.cardActionText
                symbol: "play"
                onClicked: page.store.recording.start()
            }
            GlassButton {
                objectName: "recheckButton"
                text: "重新检测"
                symbol: "arrow.clockwise"
                onClicked: page.store.pollOnce()
            }
        }
        ConcentricContentCard {
            objectName: "fixCard"
            visible: fixText.text !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(480, page.width)
            cornerRadius: 16
            padding: 14
            ColumnLayout {
                width: parent.width
                spacing: 6
                SymbolLabel {
                    symbol: "map.fill"
                    text: "修复方法"
                    color: UtilityStyle.primary
                    font.pixelSize: UtilityStyle.fontSize(13)
                    font.bold: true
                }
                Text {
                    id: fixText
                    objectName: "fixText"
                    Layout.fillWidth: true
                    wrapMode: Text.WrapAnywhere
                    textFormat: Text.PlainText
                    font.pixelSize: UtilityStyle.fontSize(12)
                    color: UtilityStyle.secondary
                    // Read again whenever the status changes (after each "重新检测").
                    text: page.access.accessHeadline, page.access.folderDiagnosis(page.controller.streamsFolder)
                }
            }
        }
    }
}
