import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Vantrel

// Asks before a process is ended. Open while the view holds a termination request; the
// destructive button ends the process, "取消" or closing the dialog drops the request.
Dialog {
    id: dialog

    required property ProcessView view

    objectName: "confirmationDialog"
    title: "确认结束进程？"
    modal: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(420, parent ? parent.width - 80 : 420)
    padding: 20
    topPadding: 10
    bottomPadding: 6

    background: Rectangle {
        radius: 12
        color: dialog.palette.window
        border.width: 1
        border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.14)
    }

    header: Text {
        objectName: "confirmationTitle"
        text: dialog.title
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
        color: UtilityStyle.primary
        font.pixelSize: UtilityStyle.title3Size
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }

    onRejected: view.dismissTermination()
    onClosed: view.dismissTermination()

    Connections {
        target: dialog.view
        function onTerminationChanged() {
            if (dialog.view.hasTermination)
                dialog.open()
            else
                dialog.close()
        }
    }

    contentItem: Text {
        objectName: "confirmationMessage"
        text: dialog.view.confirmationMessage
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
        }
        Button {
            objectName: "confirmButton"
            text: dialog.view.confirmationAction
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            palette.buttonText: UtilityStyle.red
            onClicked: dialog.view.confirmTermination()
        }
    }
}
