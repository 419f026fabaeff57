// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Pelmora

// The main window's menu bar: the application menu ("Pelmora"), editing, the notification
// actions and the window menu. Shortcuts are Ctrl (Ctrl+Shift for the upper-case keys) and
// work wherever the window has the focus; F10 or Alt alone opens the first menu.
MenuBar {
    id: bar

    required property PelmoraAppDelegate app
    // The window the menus act on.
    required property Window mainWindow

    // F10 opens the first menu from the keyboard, as desktop menu bars do; the arrows then
    // walk the menus and their items. (A MenuBarItem opens its menu on `triggered`.)
    function openFirstMenu() {
        const first = bar.itemAt(0) as MenuBarItem
        if (first !== null)
            first.triggered()
    }
    Shortcut {
        sequence: "F10"
        onActivated: bar.openFirstMenu()
    }
    AltKeyTap {
        window: bar.mainWindow
        onTapped: bar.openFirstMenu()
    }

    // The focused text field, for the editing items.
    function editor() {
        const item = bar.mainWindow ? bar.mainWindow.activeFocusItem : null
        return item && "selectAll" in item ? item : null
    }

    Menu {
        objectName: "applicationMenu"
        title: "Pelmora"
        delegate: ShortcutMenuItem {}
        Action {
            objectName: "aboutAction"
            text: "关于 Pelmora"
            onTriggered: about.open()
        }
        MenuSeparator {}
        Action {
            objectName: "recordingAction"
            text: bar.app.store.recording.menuText
            enabled: !bar.app.store.recording.busy
            onTriggered: bar.app.menuHandler.toggleRecording()
        }
        MenuSeparator {}
        Action {
            objectName: "quitAction"
            text: "退出 Pelmora"
            shortcut: "Ctrl+Q"
            onTriggered: bar.app.quit()
        }
    }
    Menu {
        objectName: "editMenu"
        title: "编辑"
        delegate: ShortcutMenuItem {}
        Action { text: "撤销"; shortcut: "Ctrl+Z"; onTriggered: { const e = bar.editor(); if (e) e.undo() } }
        Action { text: "重做"; shortcut: "Ctrl+Shift+Z"; onTriggered: { const e = bar.editor(); if (e) e.redo() } }
        MenuSeparator {}
        Action { text: "剪切"; shortcut: "Ctrl+X"; onTriggered: { const e = bar.editor(); if (e) e.cut() } }
        Action { text: "复制"; shortcut: "Ctrl+C"; onTriggered: { const e = bar.editor(); if (e) e.copy() } }
        Action { text: "粘贴"; shortcut: "Ctrl+V"; onTriggered: { const e = bar.editor(); if (e) e.paste() } }
        Action { text: "全选"; shortcut: "Ctrl+A"; onTriggered: { const e = bar.editor(); if (e) e.selectAll() } }
    }
    Menu {
        objectName: "notificationsMenu"
        title: "通知"
        delegate: ShortcutMenuItem {}
        Action {
            objectName: "focusSearchAction"
            text: "聚焦搜索框"
            shortcut: "Ctrl+F"
            onTriggered: bar.app.menuHandler.focusSearch()
        }
        Action {
            objectName: "refreshAction"
            text: "立即拉取"
            shortcut: "Ctrl+R"
            onTriggered: bar.app.menuHandler.refreshNow()
        }
        Action {
            objectName: "rescanAction"
            text: "全量重扫通知库"
            shortcut: "Ctrl+Shift+R"
            onTriggered: bar.app.menuHandler.rescanAll()
        }
        Action {
            objectName: "exportJSONAction"
            text: "导出 JSON…"
            onTriggered: bar.app.menuHandler.exportJSON()
        }
        MenuSeparator {}
        // The check mark shows the state after the item was used, not before.
        Action {
            objectName: "todayOnlyAction"
            text: "仅显示今天"
            shortcut: "Ctrl+T"
            checkable: true
            checked: false
            onTriggered: checked = bar.app.menuHandler.toggleTodayOnly()
        }
        Action {
            objectName: "statsAction"
            text: "统计…"
            shortcut: "Ctrl+I"
            onTriggered: stats.open()
        }
        MenuSeparator {}
        // The desktop's do-not-disturb: an hour of it, or its end.
        Action {
            objectName: "quietAction"
            text: bar.app.quiet.actionText
            enabled: bar.app.quiet.available
            onTriggered: bar.app.quiet.toggle()
        }
    }
    Menu {
        objectName: "windowMenu"
        title: "窗口"
        delegate: ShortcutMenuItem {}
        Action {
            objectName: "closeAction"
            text: "关闭"
            shortcut: "Ctrl+W"
            onTriggered: bar.mainWindow.close()
        }
        Action {
            objectName: "minimizeAction"
            text: "最小化"
            shortcut: "Ctrl+M"
            onTriggered: bar.mainWindow.showMinimized()
        }
    }

    StatsView {
        id: stats
        objectName: "statsView"
        model: bar.app ? bar.app.interruptions : null
    }

    AboutDialog {
        id: about
        objectName: "aboutDialog"
        version: bar.app ? bar.app.version : ""
    }
}
