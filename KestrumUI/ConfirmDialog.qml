// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI

// A confirmation with a visible title, a message, "取消" and the action. Open while
// `shown`; the action reports accepted(), "取消", Escape or closing report dismissed(). A
// `destructive` action is drawn in red. "取消" takes the focus each time the dialog opens,
// so that Return or Space never confirms an action by accident: a popup would otherwise
// give the focus back to the button that had it when the dialog last closed.
//
// For assistive technology it is a dialog named by its title whose description is its
// message. When it closes, the focus goes to `focusAfter` (an item, or a TableList that
// takes it once it shows again), since the control that opened the dialog may be
// disabled or gone once the action is done.
Dialog {
    id: dialog

    required property bool shown
    required property string message
    required property string actionText
    property bool destructive: false
    property var focusAfter: null

    signal dismissed()

    modal: true
    // The window behind dims, so that the sheet reads as the one thing to answer.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
    closePolicy: Popup.CloseOnEscape
    width: Math.min(440, parent ? parent.width - 80 : 440)
    leftPadding: 20
    rightPadding: 20
    topPadding: 18
    bottomPadding: 16
    // Opened and closed by the request, not bound: closing a popup would break a binding.
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    // Closing by any other way than the action counts as cancelling; a dialog that
    // closes because its request went away reports nothing.
    onClosed: {
        if (dialog.shown)
            dialog.dismissed()
        if (focusAfter) {
            if (typeof focusAfter.takeFocus === "function")
                focusAfter.takeFocus()
            else if (focusAfter.visible && focusAfter.enabled)
                focusAfter.forceActiveFocus()
        }
    }

    background: Rectangle {
        radius: UtilityStyle.radiusCard
        color: UtilityStyle.windowBase
        border.width: 1
        border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.14)
    }

    // The style's own title bar and button box are not used: the content draws both.
    header: null
    footer: null

    // Title, message and buttons in one item: a popup cannot carry accessible
    // properties itself, so this item is the dialog that assistive technology sees.
    contentItem: body
    // Held by a property: an id inside a deferred contentItem would be assigned at once.
    readonly property Item body: ColumnLayout {
        spacing: UtilityStyle.spacingMedium
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Accessible.description: dialog.message

        Text {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            text: dialog.title
            textFormat: Text.PlainText
            color: UtilityStyle.primary
            font.pixelSize: UtilityStyle.title3Size
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Text {
            objectName: "dialogMessage"
            Layout.fillWidth: true
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: UtilityStyle.secondary
            font.pixelSize: UtilityStyle.bodySize
            Accessible.ignored: true
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: UtilityStyle.spacingSmall
            spacing: UtilityStyle.spacingMedium
            Item {
                Layout.fillWidth: true
            }
            GlassButton {
                id: cancelButton
                objectName: "cancelButton"
                text: "取消"
                onClicked: dialog.close()
            }
            GlassButton {
                objectName: "actionButton"
                text: dialog.actionText
                prominent: true
                tint: dialog.destructive ? UtilityStyle.red : UtilityStyle.blue
                // The caller acts and drops its request, which closes the dialog.
                onClicked: dialog.accepted()
            }
        }
    }
}
