// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Sorvane

// The items that the last apply or undo could not handle, each with its reason. Open
// while the view says so; "完成" and Escape close it. For assistive technology the
// content is a dialog named by its title, each row a list item reading the name and the
// reason, and "完成" has the focus when the sheet opens.
Popup {
    id: sheet

    required property DesktopView view
    required property color accent

    objectName: "issueSheet"
    modal: true
    // The window behind dims, so that the sheet reads as the one thing to answer.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
    width: 505
    height: 340
    padding: 20
    closePolicy: Popup.CloseOnEscape
    // Escape reaches the sheet only while it has the focus.
    focus: true
    onClosed: view.closeIssues()
    onOpened: doneButton.forceActiveFocus(Qt.TabFocusReason)

    // Opened and closed by the view, not bound: closing a popup would break a binding.
    Connections {
        target: sheet.view
        function onShowIssuesChanged() {
            if (sheet.view.showIssues)
                sheet.open()
            else
                sheet.close()
        }
    }

    Component {
        id: issueDelegate
        Rectangle {
            id: issueRow
            required property var modelData
            required property int index
            width: ListView.view.width
            implicitHeight: texts.implicitHeight + 14
            color: index % 2 === 1 ? UtilityStyle.alternateRow : "transparent"
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name + "：" + modelData.reason

            Column {
                id: texts
                x: 12
                y: 7
                width: parent.width - 24
                spacing: 3
                Text {
                    width: parent.width
                    text: issueRow.modelData.name
                    textFormat: Text.PlainText
                    color: UtilityStyle.primary
                    font.pixelSize: UtilityStyle.bodySize
                    font.weight: Font.Medium
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
                Text {
                    width: parent.width
                    text: issueRow.modelData.reason
                    textFormat: Text.PlainText
                    color: UtilityStyle.secondary
                    font.pixelSize: UtilityStyle.footnoteSize
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }
        }
    }

    background: Rectangle {
        radius: 12
        color: sheet.palette.window
        border.width: 1
        border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.14)
    }

    contentItem: body
    // Held by a property: an id inside a deferred contentItem would be assigned at once.
    readonly property Item body: ColumnLayout {
        spacing: 12
        // A popup cannot carry accessible properties itself.
        Accessible.role: Accessible.Dialog
        Accessible.name: "未移动的项目"

        Text {
            text: "未移动的项目"
            color: UtilityStyle.primary
            font.pixelSize: UtilityStyle.title2Size
            font.weight: Font.Bold
            Accessible.ignored: true
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.75)
            border.width: 1
            border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.12)
            clip: true

            ListView {
                objectName: "issueList"
                Accessible.role: Accessible.List
                Accessible.name: "未移动的项目"
                anchors.fill: parent
                anchors.margins: 1
                model: sheet.view.issues
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                delegate: issueDelegate
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            GlassButton {
                id: doneButton
                objectName: "doneButton"
                text: "完成"
                tint: sheet.accent
                onClicked: sheet.view.closeIssues()
            }
        }
    }
}
