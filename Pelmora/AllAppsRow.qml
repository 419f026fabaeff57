// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Layouts
import KestrumUI
import DesignSystem
import Pelmora

// The header of the sidebar's application list: the "全部 App" row with the archive's
// total, selected while no application is, and the list's current row then.
Item {
    id: header

    // A list's header is a child of the list's content item.
    readonly property AppList list: parent !== null ? parent.parent as AppList : null
    readonly property NotifyStore store: list !== null ? list.controller.store : null

    width: list !== null ? list.width - 24 : 0
    height: allRow.height + 6

    AppRowFrame {
        id: allRow
        objectName: "allAppsRow"
        width: parent.width
        focus: header.list !== null && header.list.currentIndex < 0
        // No selection reads as undefined.
        selected: header.store !== null && header.store.selectedBundleID == null
        accessibleText: header.store !== null ? "全部 App，" + header.store.recordCount + " 条" : ""
        onClicked: if (header.store !== null) header.store.selectedBundleID = null
        RowLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 9
            Rectangle {
                Layout.preferredWidth: 26
                Layout.preferredHeight: 26
                radius: 7
                color: UtilityStyle.withOpacity(PLPalette.accentCyan, 0.16)
                SymbolImage {
                    anchors.centerIn: parent
                    size: 14
                    symbol: "tray.full.fill"
                    color: PLPalette.accentCyan
                }
            }
            Text {
                text: "全部 App"
                font.pixelSize: UtilityStyle.fontSize(13)
                font.weight: Font.DemiBold
                color: UtilityStyle.primary
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "recordTotal"
                text: header.store !== null ? header.store.recordCount : ""
                font.pixelSize: UtilityStyle.fontSize(11)
                font.weight: Font.DemiBold
                color: UtilityStyle.secondary
            }
        }
    }
}
