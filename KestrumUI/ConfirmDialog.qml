// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI

// A confirmation with a visible title, a message, "取消" and the action. Open while
// `shown`; the action reports accepted(), "取消", Escape or closing report dismissed(). A
// `destructive` action is drawn in red. "取消" takes the focus each time the dialog opens,
// so that Return never confirms a destructive action by accident.
Dialog {
    id: dialog

    required property bool shown
    required property string message
    required property string actionText
    property bool destructive: false

    signal dismissed()

    modal: true
    // The window behind dims, so that the sheet reads as the one thing to answer.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
    closePolicy: Popup.CloseOnEscape
    width: Math.min(440, parent ? parent.width - 80 : 440)
    padding: 20
    topPadding: UtilityStyle.spacingMedium
    bottomPadding: UtilityStyle.spacingSmall
    // Opened and closed by the request, not bound: closing a popup would break a binding.
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onOpened: cancelButton.forceActiveFocus()
    // Closing by any other way than the action counts as cancelling; a dialog that
    // closes because its request went away reports nothing.
    onClosed: if (dialog.shown) dialog.dismissed()

    background: Rectangle {
        radius: UtilityStyle.radiusCard
        color: UtilityStyle.windowBase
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

    contentItem: Text {
        objectName: "dialogMessage"
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: UtilityStyle.secondary
        font.pixelSize: UtilityStyle.bodySize
    }

    footer: RowLayout {
        spacing: UtilityStyle.spacingMedium
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 20
        }
        GlassButton {
            id: cancelButton
            objectName: "cancelButton"
            Layout.bottomMargin: 16
            text: "取消"
            onClicked: dialog.close()
        }
        GlassButton {
            objectName: "actionButton"
            Layout.rightMargin: 20
            Layout.bottomMargin: 16
            text: dialog.actionText
            prominent: true
            tint: dialog.destructive ? UtilityStyle.red : UtilityStyle.blue
            // The caller acts and drops its request, which closes the dialog.
            onClicked: dialog.accepted()
        }
    }
}
