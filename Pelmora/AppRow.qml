// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// One application of the sidebar's list: its icon, name and counts, and the muted mark;
// its context menu filters by it, hides or shows it in the archive, or copies its
// identifier. The menu opens from the right button, or from the Menu key or Shift+F10
// while the row is the list's current one.
AppRowFrame {
    id: appRow

    required property MainWindow controller
    required property int index
    required property string bundleID
    required property string appName
    required property int total
    required property int today
    required property int interacted
    required property bool isMuted

    readonly property string name: controller.singleLine(appName.length > 0 ? appName : bundleID)
    readonly property string counts: (today < 1 ? "共 " + total : "今日 " + today + " · 共 " + total)
                                     + (interacted >= 1 ? " · 点开 " + interacted : "")

    function openMenu(x, y) {
        appMenu.popup(appRow, x, y)
    }

    objectName: "appRow:" + bundleID
    selected: controller.store.selectedBundleID === bundleID
    opacity: isMuted && !selected ? 0.55 : 1
    accessibleText: name + "，" + counts + (isMuted ? "，已在归档中隐藏" : "")
    onClicked: controller.store.selectedBundleID = selected ? null : bundleID
    onContextMenuRequested: (x, y) => openMenu(x, y)

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 9
        BundleIconView {
            size: 24
            bundleID: appRow.bundleID
            source: appRow.controller.appIconUrl(appRow.bundleID)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: appRow.name
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                font.pixelSize: UtilityStyle.fontSize(13)
                font.weight: Font.DemiBold
                color: UtilityStyle.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "appCounts"
                Layout.fillWidth: true
                text: appRow.counts
                font.pixelSize: UtilityStyle.fontSize(10)
                font.family: "monospace"
                color: UtilityStyle.secondary
                elide: Text.ElideRight
            }
        }
        SymbolImage {
            objectName: "mutedSymbol"
            visible: appRow.isMuted
            size: 13
            symbol: "eye.slash.fill"
            color: UtilityStyle.secondary
        }
    }

    Menu {
        id: appMenu
        objectName: "appMenu"
        MenuItem {
            text: "只看这个 App"
            icon.source: Symbols.url("line.3.horizontal.decrease.circle")
            onTriggered: appRow.controller.store.selectedBundleID = appRow.bundleID
        }
        MenuItem {
            objectName: "muteItem"
            text: appRow.isMuted ? "恢复显示" : "在归档中隐藏"
            icon.source: Symbols.url(appRow.isMuted ? "eye" : "eye.slash.fill")
            onTriggered: appRow.controller.store.toggleMute(appRow.bundleID)
        }
        MenuItem {
            text: "复制 Bundle ID"
            icon.source: Symbols.url("doc.on.doc")
            onTriggered: appRow.controller.copyBundleID(appRow.bundleID)
        }
    }
}
