// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// The detail area's toolbar, in this order from the leading edge: the search capsule, the
// filter chips, the export menu and, while a poll runs, a progress indicator. The row is
// as wide as its items; the room after them stays empty.
RowLayout {
    id: toolbar

    required property MainWindow controller
    readonly property NotifyStore store: controller.store

    // Whether Ctrl+F is the toolbar's own: not while a menu bar carries it ("聚焦搜索框"),
    // since two shortcuts on one key take turns and each would fire every second press.
    property bool ownsSearchShortcut: true

    readonly property Item exportButton: exportButton

    signal clearRequested()

    function focusSearch() {
        searchField.forceActiveFocus()
        searchField.selectAll()
    }

    spacing: 10

    Shortcut {
        enabled: toolbar.ownsSearchShortcut
        sequence: "Ctrl+F"
        onActivated: toolbar.focusSearch()
    }

    Rectangle {
        objectName: "searchCapsule"
        Layout.fillWidth: true
        Layout.maximumWidth: 380
        Layout.minimumWidth: 180
        implicitHeight: searchRow.implicitHeight + 16
        radius: height / 2
        color: UtilityStyle.ultraThinMaterial
        border.width: searchField.activeFocus ? 1.5 : 0.75
        border.color: searchField.activeFocus ? UtilityStyle.withOpacity(PLPalette.accentViolet, 0.7)
                                              : Qt.rgba(1, 1, 1, 0.4)
        RowLayout {
            id: searchRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 6
            SymbolImage {
                size: 14
                symbol: "magnifyingglass"
                color: UtilityStyle.secondary
            }
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "搜索 App、bundleID 或 UUID…（Ctrl+F）"
                text: toolbar.store.searchText
                onTextEdited: toolbar.store.searchText = text
                font.pixelSize: UtilityStyle.fontSize(13)
                color: UtilityStyle.primary
                placeholderTextColor: UtilityStyle.tertiary
                background: null
                leftPadding: 0
                rightPadding: 0
                topPadding: 0
                bottomPadding: 0
                selectByMouse: true
                Accessible.name: "搜索"
                Keys.onEscapePressed: toolbar.store.searchText = ""
            }
            AbstractButton {
                id: clearSearch
                objectName: "clearSearchButton"
                visible: toolbar.store.searchText.length > 0
                implicitWidth: 16
                implicitHeight: 16
                contentItem: SymbolImage {
                    size: 14
                    symbol: "xmark.circle.fill"
                    color: UtilityStyle.secondary
                }
                background: Item {
                    FocusRing {
                        shown: clearSearch.visualFocus
                        controlRadius: height / 2
                    }
                }
                Accessible.role: Accessible.Button
                Accessible.name: "清除搜索"
                // The button hides with the text it clears: the focus goes on to the field.
                onClicked: {
                    toolbar.store.searchText = ""
                    searchField.forceActiveFocus()
                }
            }
        }
    }

    Chip {
        objectName: "chipAll"
        text: "全部"
        selected: !toolbar.store.todayOnly
        onClicked: toolbar.store.todayOnly = false
    }
    Chip {
        objectName: "chipToday"
        text: "仅今天"
        selected: toolbar.store.todayOnly
        onClicked: toolbar.store.todayOnly = true
    }
    Chip {
        objectName: "chipMuted"
        visible: toolbar.store.mutedCount >= 1
        text: toolbar.store.showMuted ? "隐藏已过滤" : "显示已过滤 (" + toolbar.store.mutedCount + ")"
        selected: toolbar.store.showMuted
        onClicked: toolbar.store.showMuted = !toolbar.store.showMuted
    }

    GlassButton {
        id: exportButton
        objectName: "exportButton"
        text: "导出"
        symbol: "square.and.arrow.up"
        compact: true
        onClicked: exportMenu.open()

        Menu {
            id: exportMenu
            objectName: "exportMenu"
            // Under the button, its trailing edge at the button's.
            x: exportButton.width - width
            y: exportButton.height + 4
            MenuItem {
                objectName: "exportJSON"
                text: toolbar.controller.exportJSONTitle
                onTriggered: toolbar.store.exportArchive("json")
            }
            MenuItem {
                objectName: "exportCSV"
                text: toolbar.controller.exportCSVTitle
                onTriggered: toolbar.store.exportArchive("csv")
            }
            MenuSeparator {}
            MenuItem {
                objectName: "clearItem"
                text: "清空本地归档…"
                palette.windowText: PLPalette.dangerPrimary
                palette.text: PLPalette.dangerPrimary
                palette.buttonText: PLPalette.dangerPrimary
                onTriggered: toolbar.clearRequested()
            }
        }
    }

    // Shown only for a poll that takes a moment: most polls end within milliseconds, and
    // showing and hiding the indicator for them would redraw the window every few
    // seconds for nothing.
    BusyIndicator {
        id: pollProgress
        objectName: "pollProgress"
        property bool pollIsSlow: false
        visible: toolbar.store.isPolling && pollIsSlow
        running: visible
        Layout.preferredWidth: 20
        Layout.preferredHeight: 20

        Timer {
            interval: 400
            running: toolbar.store.isPolling
            onRunningChanged: if (!running) pollProgress.pollIsSlow = false
            onTriggered: pollProgress.pollIsSlow = true
        }
    }

    // A filter chip: a button that reports the state of the filter it shows; pressing it
    // only sets the filter, so the state it reports is always the filter's. The state is
    // bound again once the chip is complete, since Qt 6.4's button then puts in its own
    // (unchecked) state, and it keeps the role of a button: the 6.4 controls overrule
    // any other.
    component Chip: AbstractButton {
        id: chip
        property bool selected: false
        horizontalPadding: 12
        verticalPadding: 6.5
        font.pixelSize: UtilityStyle.fontSize(12)
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        Accessible.name: text
        Component.onCompleted: {
            Accessible.checkable = true
            Accessible.checked = Qt.binding(() => chip.selected)
        }
        contentItem: Text {
            text: chip.text
            font: chip.font
            color: UtilityStyle.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: height / 2
            color: chip.selected ? UtilityStyle.withOpacity(PLPalette.accentViolet, 0.45)
                                 : chip.hovered ? Qt.rgba(1, 1, 1, 0.4) : UtilityStyle.ultraThinMaterial
            border.width: 0.75
            border.color: Qt.rgba(1, 1, 1, 0.35)
            FocusRing {
                shown: chip.visualFocus
                controlRadius: parent.radius
            }
        }
    }
}
