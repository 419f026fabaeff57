// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI

// "关于 Pelmora": the name, the version and what the program does.
Dialog {
    id: dialog

    property string version

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 380
    padding: 20

    footer: Item {
        implicitHeight: okButton.implicitHeight + 2 * UtilityStyle.spacingLarge
        GlassButton {
            id: okButton
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "好"
            onClicked: dialog.accept()
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            symbol: "bell.badge.fill"
            color: Qt.rgba(0.62, 0.45, 0.98, 1)
            size: 40
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Pelmora"
            font.pixelSize: UtilityStyle.fontSize(18)
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            objectName: "aboutVersion"
            text: "版本 " + dialog.version
            font.pixelSize: UtilityStyle.fontSize(12)
            color: "#5f6170"
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "把桌面通知记录进本地归档，随时查找、静音和导出。"
            font.pixelSize: UtilityStyle.fontSize(13)
        }
    }
}
