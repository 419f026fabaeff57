import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import DesignSystem

// Asks before the local archive is emptied.
Dialog {
    id: dialog

    required property QtObject store
    property bool open: false
    signal dismissed()

    onOpenChanged: open ? dialog.visible = true : dialog.close()
    onClosed: if (open) dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "确定清空本地通知归档？"
    width: 380
    closePolicy: Popup.CloseOnEscape

    contentItem: Text {
        objectName: "clearMessage"
        text: "只删除 Pelmora 自己保存的归档，不影响系统通知中心。"
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: PLPalette.secondary
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelClearButton"
            text: "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmClearButton"
            text: "清空全部历史"
            palette.buttonText: PLPalette.dangerPrimary
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: {
                dialog.store.clearHistory()
                dialog.close()
            }
        }
        onRejected: dialog.close()
    }
}
