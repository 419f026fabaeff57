// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KestrumUI

// A segmented switch over `labels`, at its natural size; `current` is the chosen
// segment, and picking another one reports it through picked(index).
Rectangle {
    id: picker

    required property var labels
    required property int current
    property color accent: UtilityStyle.indigo

    signal picked(int index)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 28
    radius: 8
    color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.06)
    border.width: 1
    border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.08)

    Accessible.role: Accessible.PageTabList

    Row {
        id: segments
        anchors.centerIn: parent
        spacing: 0

        Repeater {
            model: picker.labels

            delegate: AbstractButton {
                id: segment
                required property string modelData
                required property int index
                readonly property bool chosen: index === picker.current

                objectName: "segment_" + modelData
                text: modelData
                checkable: true
                checked: chosen
                implicitWidth: Math.max(56, implicitContentWidth + 28)
                implicitHeight: picker.implicitHeight - 4
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                onClicked: picker.picked(index)

                background: Rectangle {
                    radius: 6
                    color: segment.chosen ? "white" : "transparent"
                    border.width: segment.chosen ? 1 : 0
                    border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.12)
                }
                contentItem: Text {
                    text: segment.modelData
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: segment.chosen ? UtilityStyle.primary : UtilityStyle.secondary
                    font.pixelSize: UtilityStyle.bodySize
                    font.weight: segment.chosen ? Font.Medium : Font.Normal
                }
            }
        }
    }
}
