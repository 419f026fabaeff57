// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import KestrumUI

// A segmented switch over `labels`, at its natural size; `current` is the chosen
// segment, and picking another one reports it through picked(index).
//
// For assistive technology it is a page-tab list whose segments are page tabs, the
// chosen one checked from the start. Each segment is a Tab stop with a focus ring; Space
// or Return picks it, Left and Right pick the neighbouring segment. Space or a click on
// the chosen segment changes nothing. The segments are plain items rather than buttons:
// Qt 6.4's controls replace a role given in QML with their own (a checkable button is a
// check box) once assistive technology starts.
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
    Accessible.description: AccessibleText.describe(enabled)

    function pick(index) {
        if (enabled && index >= 0 && index < labels.length && index !== current)
            picked(index)
    }
    function pickNeighbour(from, delta) {
        const to = from + delta
        if (to < 0 || to >= labels.length || !enabled)
            return
        pick(to)
        const next = repeater.itemAt(to)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        id: segments
        anchors.centerIn: parent
        spacing: 0

        Repeater {
            id: repeater
            model: picker.labels

            delegate: Item {
                id: segment
                required property string modelData
                required property int index
                readonly property bool chosen: index === picker.current

                objectName: "segment_" + modelData
                implicitWidth: Math.max(56, label.implicitWidth + 28)
                implicitHeight: picker.implicitHeight - 4
                width: implicitWidth
                height: implicitHeight
                activeFocusOnTab: true

                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.focusable: true
                Accessible.checkable: true
                Accessible.checked: chosen
                Accessible.description: AccessibleText.describe(picker.enabled)
                Accessible.onPressAction: picker.pick(index)
                Accessible.onToggleAction: picker.pick(index)

                Keys.onSpacePressed: picker.pick(index)
                Keys.onReturnPressed: picker.pick(index)
                Keys.onEnterPressed: picker.pick(index)
                Keys.onLeftPressed: picker.pickNeighbour(index, -1)
                Keys.onRightPressed: picker.pickNeighbour(index, 1)
                TapHandler {
                    onTapped: picker.pick(segment.index)
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: segment.chosen ? "white" : "transparent"
                    border.width: segment.chosen ? 1 : 0
                    border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.12)
                }
                Text {
                    id: label
                    anchors.fill: parent
                    text: segment.modelData
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: segment.chosen ? UtilityStyle.primary : UtilityStyle.secondary
                    font.pixelSize: UtilityStyle.bodySize
                    font.weight: segment.chosen ? Font.Medium : Font.Normal
                    Accessible.ignored: true
                }
                FocusRing {
                    shown: segment.activeFocus
                    controlRadius: 6
                    // Inside the segment: its neighbours sit edge to edge.
                    gap: -3
                }
            }
        }
    }
}
