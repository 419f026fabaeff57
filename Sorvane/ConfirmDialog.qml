import QtQuick
import QtQuick.Controls
import KestrumUI

// A confirmation with a visible title, a message, the action and "取消". Open while
// `shown`; the action reports accepted(), "取消", Escape or closing report dismissed().
Dialog {
    id: dialog

    required property bool shown
    required property string message
    required property string actionText

    signal dismissed()

    modal: true
    // The window behind dims, so that the sheet reads as the one thing to answer.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
    closePolicy: Popup.CloseOnEscape
    width: Math.min(480, parent ? parent.width - 80 : 480)
    padding: 20
    topPadding: 10
    bottomPadding: 6
    // Opened and closed by the request, not bound: closing a popup would break a binding.
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()

    background: Rectangle {
        radius: 12
        color: dialog.palette.window
        border.width: 1
        border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.14)
    }

    header: Text {
        objectName: "dialogTitle"
        text: dialog.title
        textFormat: Text.PlainText
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
        color: UtilityStyle.primary
        font.pixelSize: UtilityStyle.title3Size
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }

    // Closing by any other way than the action counts as cancelling; a dialog that
    // closes because its request went away reports nothing.
    onClosed: if (dialog.shown) dialog.dismissed()

    contentItem: Text {
        objectName: "dialogMessage"
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: UtilityStyle.primary
        font.pixelSize: UtilityStyle.bodySize
    }

    footer: DialogButtonBox {
        padding: 14
        spacing: 8
        background: null
        Button {
            objectName: "cancelButton"
            text: "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: dialog.dismissed()
        }
        Button {
            objectName: "actionButton"
            text: dialog.actionText
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: dialog.accepted()
        }
    }
}
