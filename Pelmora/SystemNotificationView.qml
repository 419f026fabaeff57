// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// The system notification sheet: the applications of the desktop's notification
// settings, searchable, with buttons that switch the selected one's notifications off or
// on; without the accessibility grant, a card asking for it. A Do Not Disturb note and
// links to the settings below. Its state (`sheet`) is new for every showing.
Popup {
    id: popup

    required property MainWindow controller
    property SystemNotificationSheet sheet
    readonly property SystemNotificationControl control: sheet ? sheet.control : null
    property bool open: false
    // The Do Not Disturb note is unfolded.
    property bool showsDndDetails: false
    signal dismissed()

    onOpenChanged: open ? popup.visible = true : popup.close()
    onClosed: if (open) dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 640
    height: 600
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    // The switch button that was pressed: it is disabled while the switch runs, and has
    // the focus again when the switch is done.
    property Item switchButton: null

    // Called by a switch button when it is enabled again.
    function switchDone(button) {
        if (popup.switchButton === button && catalogList.activeFocus)
            button.forceActiveFocus(Qt.TabFocusReason)
        if (popup.switchButton === button)
            popup.switchButton = null
    }
    function switchNotifications(enabled, button) {
        popup.switchButton = button
        // The button is disabled at once; the list holds the focus meanwhile.
        catalogList.forceActiveFocus(Qt.TabFocusReason)
        popup.sheet.change(enabled)
    }

    Component {
        id: catalogDelegate
        Rectangle {
            id: entry
            required property string name
            required property string summary
            readonly property bool selected: popup.sheet !== null && popup.sheet.selected === name
            objectName: "catalogRow:" + name
            width: ListView.view.width
            height: entryColumn.implicitHeight + 12
            radius: 7
            color: selected ? UtilityStyle.withOpacity(PLPalette.accentIndigo, 0.85)
                            : entryHover.hovered ? UtilityStyle.withOpacity(UtilityStyle.ink, 0.05) : "transparent"
            Accessible.role: Accessible.ListItem
            Accessible.name: popup.controller.singleLine(entry.name) + "，" + popup.controller.singleLine(entry.summary)
            Accessible.focusable: true
            Accessible.focused: entry.activeFocus
            Accessible.selectable: true
            Accessible.selected: entry.selected
            FocusRing {
                shown: entry.activeFocus
                controlRadius: entry.radius
            }
            HoverHandler { id: entryHover }
            TapHandler { onTapped: popup.sheet.selected = entry.name }
            ColumnLayout {
                id: entryColumn
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                width: parent.width - 20
                spacing: 3
                Text {
                    Layout.fillWidth: true
                    text: popup.controller.singleLine(entry.name)
                    textFormat: Text.PlainText
                    font.pixelSize: UtilityStyle.fontSize(13)
                    font.weight: Font.Medium
                    color: entry.selected ? "white" : UtilityStyle.primary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: popup.controller.singleLine(entry.summary)
                    textFormat: Text.PlainText
                    font.pixelSize: UtilityStyle.fontSize(11)
                    color: entry.selected ? Qt.rgba(1, 1, 1, 0.85) : UtilityStyle.secondary
                    elide: Text.ElideRight
                }
            }
        }
    }

    background: Rectangle {
        radius: 16
        color: UtilityStyle.windowBase
        border.width: 0.75
        border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.12)
    }

    // Held by a property rather than built in place: the content names its parts by id,
    // which a deferred `contentItem` would build at once anyway.
    contentItem: body
    readonly property Item body: ColumnLayout {
        spacing: 16
        // A popup's own item carries no name in Qt 6.4: its content is the named dialog,
        // described by the header's line.
        Accessible.role: Accessible.Dialog
        Accessible.name: "系统通知管理"
        Accessible.description: "关闭选中应用的通知，停止 macOS 为它显示通知。"
        enabled: popup.control !== null

        // Header.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                radius: 15
                color: UtilityStyle.regularMaterial
                border.width: 0.75
                border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1)
                SymbolImage {
                    anchors.centerIn: parent
                    size: 24
                    symbol: "bell.slash"
                    color: UtilityStyle.primary
                }
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Text {
                    text: "系统通知管理"
                    font.pixelSize: UtilityStyle.fontSize(17)
                    font.bold: true
                    color: UtilityStyle.primary
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: "关闭选中应用的通知，停止桌面为它显示通知。"
                    font.pixelSize: UtilityStyle.fontSize(13)
                    color: UtilityStyle.secondary
                    elide: Text.ElideRight
                }
            }
        }

        // With the grant: search, list and actions.
        ColumnLayout {
            objectName: "trustedContent"
            visible: popup.control !== null && popup.control.trusted
            Layout.fillWidth: true
            Layout.preferredWidth: popup.availableWidth
            Layout.fillHeight: true
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                TextField {
                    objectName: "sheetSearch"
                    Layout.fillWidth: true
                    placeholderText: "搜索发送通知的应用"
                    Accessible.name: "搜索发送通知的应用"
                    text: popup.sheet ? popup.sheet.search : ""
                    onTextEdited: if (popup.sheet) popup.sheet.search = text
                    selectByMouse: true
                    font.pixelSize: UtilityStyle.fontSize(13)
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 6
                    bottomPadding: 6
                    color: UtilityStyle.primary
                    placeholderTextColor: UtilityStyle.tertiary
                    background: Rectangle {
                        radius: 7
                        color: UtilityStyle.regularMaterial
                        border.width: parent.activeFocus ? 1.5 : 0.75
                        border.color: parent.activeFocus ? UtilityStyle.withOpacity(PLPalette.accentIndigo, 0.8)
                                                         : UtilityStyle.withOpacity(UtilityStyle.ink, 0.18)
                    }
                }
                BusyIndicator {
                    objectName: "sheetBusy"
                    visible: popup.control !== null && popup.control.busy
                    running: visible
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                }
                GlassButton {
                    objectName: "sheetRefresh"
                    text: "刷新"
                    symbol: "arrow.clockwise"
                    enabled: popup.control !== null && !popup.control.busy
                    onClicked: popup.control.refresh()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 10
                color: UtilityStyle.regularMaterial
                border.width: 0.75
                border.color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1)
                clip: true

                // A keyboard list: Tab reaches it, the arrows, Home, End, PageUp and
                // PageDown move its one current row, which is the selection (the
                // switch buttons' target).
                ListView {
                    id: catalogList
                    objectName: "catalogList"
                    anchors.fill: parent
                    anchors.margins: 4
                    clip: true
                    model: popup.sheet ? popup.sheet.rows : null
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    activeFocusOnTab: true
                    keyNavigationEnabled: false
                    highlightMoveDuration: 0
                    Accessible.role: Accessible.List
                    Accessible.name: "系统通知应用列表"
                    delegate: catalogDelegate
                    readonly property int pageRows: Math.max(1, Math.floor(height / 40))

                    function syncCurrent() {
                        currentIndex = popup.sheet !== null ? popup.sheet.selectedRow() : -1
                    }
                    function moveTo(row) {
                        if (popup.sheet === null || count === 0)
                            return
                        popup.sheet.selectRow(Math.max(0, Math.min(row, count - 1)))
                        syncCurrent()
                        positionViewAtIndex(currentIndex, ListView.Contain)
                    }
                    onCountChanged: syncCurrent()
                    Connections {
                        target: popup.sheet
                        function onSelectedChanged() { catalogList.syncCurrent() }
                        function onDerivedChanged() { catalogList.syncCurrent() }
                    }
                    Keys.onPressed: (event) => {
                        if (event.modifiers !== Qt.NoModifier)
                            return
                        if (event.key === Qt.Key_Up)
                            catalogList.moveTo(catalogList.currentIndex < 0 ? 0 : catalogList.currentIndex - 1)
                        else if (event.key === Qt.Key_Down)
                            catalogList.moveTo(catalogList.currentIndex + 1)
                        else if (event.key === Qt.Key_Home)
                            catalogList.moveTo(0)
                        else if (event.key === Qt.Key_End)
                            catalogList.moveTo(catalogList.count - 1)
                        else if (event.key === Qt.Key_PageUp)
                            catalogList.moveTo(catalogList.currentIndex - catalogList.pageRows)
                        else if (event.key === Qt.Key_PageDown)
                            catalogList.moveTo(catalogList.currentIndex + catalogList.pageRows)
                        else
                            return
                        event.accepted = true
                    }
                }

                Column {
                    objectName: "sheetEmptyState"
                    visible: popup.sheet !== null && popup.sheet.showsEmptyState
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolImage {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 28
                        symbol: "bell"
                        color: UtilityStyle.secondary
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "暂无匹配应用"
                        font.pixelSize: UtilityStyle.fontSize(14)
                        font.weight: Font.DemiBold
                        color: UtilityStyle.primary
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "可刷新系统列表，或检查搜索词。"
                        font.pixelSize: UtilityStyle.fontSize(12)
                        color: UtilityStyle.secondary
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "ambiguousNote"
                    visible: popup.control !== null && popup.control.ambiguousCount >= 1
                    text: "同名应用请在系统设置中管理。"
                    font.pixelSize: UtilityStyle.fontSize(11)
                    color: UtilityStyle.secondary
                }
                Item { Layout.fillWidth: true }
                GlassButton {
                    id: enableButton
                    objectName: "enableButton"
                    text: "开启通知"
                    symbol: "bell"
                    enabled: popup.sheet !== null && popup.sheet.canChange
                    onClicked: popup.switchNotifications(true, enableButton)
                    onEnabledChanged: if (enabled) popup.switchDone(enableButton)
                }
                GlassButton {
                    id: disableButton
                    objectName: "disableButton"
                    text: "关闭通知"
                    symbol: "bell.slash"
                    prominent: true
                    enabled: popup.sheet !== null && popup.sheet.canChange
                    onClicked: popup.switchNotifications(false, disableButton)
                    onEnabledChanged: if (enabled) popup.switchDone(disableButton)
                }
            }
        }

        // Without the grant: the permission card.
        ColumnLayout {
            objectName: "permissionCard"
            visible: popup.control !== null && !popup.control.trusted
            Layout.fillWidth: true
            Layout.preferredWidth: popup.availableWidth
            Layout.fillHeight: true
            spacing: 12
            Item { Layout.fillHeight: true }
            SymbolImage {
                Layout.alignment: Qt.AlignHCenter
                size: 36
                symbol: "hand.raised"
                color: UtilityStyle.secondary
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.alignment: Qt.AlignHCenter
                text: "需要辅助功能权限"
                font.pixelSize: UtilityStyle.fontSize(17)
                font.bold: true
                color: UtilityStyle.primary
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 460
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "授权后，Pelmora 可操作系统设置中的通知开关，并回读结果。"
                font.pixelSize: UtilityStyle.fontSize(13)
                color: UtilityStyle.secondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                GlassButton {
                    objectName: "openAccessibilityButton"
                    text: "打开辅助功能设置"
                    prominent: true
                    onClicked: popup.control.openPermission()
                }
                GlassButton {
                    objectName: "recheckTrustButton"
                    text: "重新检测"
                    onClicked: popup.sheet.recheck()
                }
            }
            Item { Layout.fillHeight: true }
        }

        // The status line.
        SymbolLabel {
            objectName: "sheetStatus"
            // Announced: the outcome of the switch the user asked for.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            visible: popup.control !== null && popup.control.message.length > 0
            Layout.fillWidth: true
            symbol: popup.control !== null && popup.control.failed ? "exclamationmark.circle" : "checkmark.circle"
            text: popup.control !== null ? popup.controller.singleLine(popup.control.message) : ""
            color: popup.control !== null && popup.control.failed ? UtilityStyle.orange : UtilityStyle.green
            font.pixelSize: UtilityStyle.fontSize(12)
            elide: Text.ElideRight
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: UtilityStyle.withOpacity(UtilityStyle.ink, 0.1) }

        // Do Not Disturb note, collapsed at first.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            AbstractButton {
                id: dndDisclosure
                objectName: "dndDisclosure"
                checkable: true
                checked: popup.showsDndDetails
                onToggled: popup.showsDndDetails = checked
                Layout.fillWidth: true
                implicitHeight: 22
                Accessible.name: "为什么开了勿扰还会弹通知？"
                background: Item {
                    FocusRing {
                        shown: dndDisclosure.visualFocus
                        controlRadius: 6
                    }
                }
                contentItem: RowLayout {
                    spacing: 6
                    Text {
                        text: popup.showsDndDetails ? "▾" : "▸"
                        font.pixelSize: UtilityStyle.fontSize(12)
                        color: UtilityStyle.secondary
                    }
                    Text {
                        text: "为什么开了勿扰还会弹通知？"
                        font.pixelSize: UtilityStyle.fontSize(13)
                        color: UtilityStyle.primary
                    }
                    Item { Layout.fillWidth: true }
                }
            }
            ColumnLayout {
                objectName: "dndDetails"
                visible: popup.showsDndDetails
                Layout.fillWidth: true
                spacing: 6
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    Layout.topMargin: 7
                    Layout.bottomMargin: 7
                    wrapMode: Text.Wrap
                    text: "检查「勿扰」中允许的联系人、应用、来电和即时通知。支持重要提醒的应用也可能在专注模式下弹出。若只想隐藏右上角横幅，可在系统通知设置里关闭该应用的「桌面」显示。"
                    font.pixelSize: UtilityStyle.fontSize(12)
                    color: UtilityStyle.secondary
                }
                GlassButton {
                    objectName: "openFocusButton"
                    text: "打开专注模式设置"
                    onClicked: popup.control.openFocusPane()
                }
            }
        }

        // Footer.
        RowLayout {
            Layout.fillWidth: true
            GlassButton {
                objectName: "openNotificationsButton"
                text: "打开系统通知设置"
                onClicked: popup.control.openNotificationsPane()
            }
            Item { Layout.fillWidth: true }
            GlassButton {
                objectName: "doneButton"
                text: "完成"
                onClicked: popup.close()
            }
        }
    }
}
