// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import Pelmora

// The preferences popover: the poll interval, two switches, and the applications hidden
// from the archive with a button that shows them all again. Changes go to the store at
// once.
Popup {
    id: popover

    required property NotifyStore store
    property Item anchorItem
    property bool open: false
    signal dismissed()

    onOpenChanged: open ? popover.visible = true : popover.close()
    onClosed: if (open) dismissed()

    parent: Overlay.overlay
    // Above the button that opened it, its leading edge at the button's.
    x: anchorItem ? Math.max(8, anchorItem.mapToItem(parent, 0, 0).x + anchorItem.width - width) : 0
    y: anchorItem ? Math.max(8, anchorItem.mapToItem(parent, 0, 0).y - height - 8) : 0
    width: 300
    padding: 16
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    background: Rectangle {
        radius: 14
        color: UtilityStyle.windowBase
        border.width: 0.75
        border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.14)
        LayeredShadow {
            z: -1
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.14)
            blur: 12
            offsetY: 4
        }
    }

    contentItem: ColumnLayout {
        spacing: 14
        // A popup's own item carries no name in Qt 6.4: its content is the named dialog.
        Accessible.role: Accessible.Dialog
        Accessible.name: "Pelmora 偏好设置"
        Text {
            text: "Pelmora 偏好设置"
            font.pixelSize: UtilityStyle.fontSize(14)
            font.bold: true
            color: UtilityStyle.primary
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1) }
        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "拉取频率"
                    font.pixelSize: UtilityStyle.fontSize(12)
                    font.weight: Font.Medium
                    color: UtilityStyle.primary
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "intervalText"
                    text: Math.trunc(popover.store.pollIntervalSeconds) + " 秒"
                    font.pixelSize: UtilityStyle.fontSize(12)
                    font.weight: Font.DemiBold
                    color: UtilityStyle.primary
                }
            }
            Slider {
                objectName: "intervalSlider"
                Layout.fillWidth: true
                from: 1.5
                to: 15
                stepSize: 0.5
                snapMode: Slider.SnapAlways
                value: popover.store.pollIntervalSeconds
                onMoved: popover.store.pollIntervalSeconds = value
                Accessible.name: "拉取频率"
            }
        }
        Switch {
            objectName: "defaultTodayOnlySwitch"
            Layout.fillWidth: true
            text: "默认只显示今天的通知"
            font.pixelSize: UtilityStyle.fontSize(12)
            checked: popover.store.defaultTodayOnly
            onToggled: popover.store.defaultTodayOnly = checked
        }
        Switch {
            objectName: "menuBarCountSwitch"
            Layout.fillWidth: true
            text: "菜单栏显示今日数量角标"
            font.pixelSize: UtilityStyle.fontSize(12)
            checked: popover.store.showMenuBarCount
            onToggled: popover.store.showMenuBarCount = checked
        }
        ColumnLayout {
            objectName: "recorderSection"
            Layout.fillWidth: true
            spacing: 4
            Switch {
                objectName: "recorderSwitch"
                Layout.fillWidth: true
                text: popover.store.recording.statusText
                font.pixelSize: UtilityStyle.fontSize(12)
                // On while a recorder runs and starts at login; turning it on repairs either.
                checked: popover.store.recording.running && popover.store.recording.autostart
                enabled: !popover.store.recording.busy
                // The switch follows the recorder, not the click: a start that fails leaves it off.
                onToggled: {
                    const on = checked
                    checked = Qt.binding(() => popover.store.recording.running && popover.store.recording.autostart)
                    popover.store.recording.setEnabled(on)
                }
            }
            Text {
                objectName: "recorderDetail"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: popover.store.recording.detailText
                font.pixelSize: UtilityStyle.fontSize(11)
                color: UtilityStyle.secondary
            }
        }
        Rectangle {
            visible: popover.store.mutedBundleIDs.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1)
        }
        RowLayout {
            objectName: "mutedSection"
            visible: popover.store.mutedBundleIDs.length > 0
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: "归档已隐藏 " + popover.store.mutedBundleIDs.length + " 个 App"
                font.pixelSize: UtilityStyle.fontSize(12)
                color: UtilityStyle.secondary
            }
            GlassButton {
                objectName: "unmuteAllButton"
                text: "全部恢复显示"
                compact: true
                // The hidden set as it is now: each toggle removes one from it.
                onClicked: {
                    const hidden = popover.store.mutedBundleIDs.slice()
                    for (const bundleID of hidden)
                        popover.store.toggleMute(bundleID)
                }
            }
        }
    }
}
