// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import KestrumUI

// A one-line outcome: a check and the message on green, or an exclamation mark and the
// message on orange when `warning`. For accessibility it is one element that reads its
// message: an alert when it warns, a status line otherwise, so that it is announced.
Item {
    id: root

    required property string message
    required property bool warning

    implicitWidth: label.implicitWidth + 2 * 13
    implicitHeight: label.implicitHeight + 2 * 8
    Layout.fillWidth: true

    Accessible.role: warning ? Accessible.AlertMessage : Accessible.StatusBar
    Accessible.name: message

    Rectangle {
        objectName: "noticeBackground"
        anchors.fill: parent
        radius: 10
        color: UtilityStyle.withOpacity(root.warning ? UtilityStyle.orange : UtilityStyle.green, 0.12)
    }

    SymbolLabel {
        id: label
        objectName: "noticeLabel"
        x: 13
        y: 8
        width: root.width - 2 * 13
        symbol: root.warning ? "exclamationmark.circle" : "checkmark.circle"
        text: root.message
        color: root.warning ? UtilityStyle.primary : UtilityStyle.secondary
        font.pixelSize: UtilityStyle.calloutSize
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
