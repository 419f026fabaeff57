import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import DesignSystem

// Asks before the local archive is emptied.
Popup {
    id: dialog

    required property QtObject store
    property bool open: false
    signal dismissed()

    onOpenChanged: open ? dialog.visible = true : dialog.close()
    onClosed: if (open) dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: 400
    padding: 22
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        radius: 14
        color: PLPalette.windowBase
        border.width: 0.75
        border.color: PLPalette.withOpacity(PLPalette.ink, 0.12)
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: "确定清空本地通知归档？"
            font.pixelSize: 15
            font.bold: true
            color: PLPalette.primary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "clearMessage"
            Layout.fillWidth: true
            text: "只删除 Pelmora 自己保存的归档，不影响系统通知中心。"
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: PLPalette.secondary
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 10
            Item { Layout.fillWidth: true }
            LiquidGlassButton {
                objectName: "cancelClearButton"
                text: "取消"
                onClicked: dialog.close()
            }
            LiquidGlassButton {
                objectName: "confirmClearButton"
                text: "清空全部历史"
                prominent: true
                tint: PLPalette.dangerPrimary
                onClicked: {
                    dialog.store.clearHistory()
                    dialog.close()
                }
            }
        }
    }
}
