// SPDX-License-Identifier: GPL-3.0-or-later
// Pelmora by the keyboard alone and as a screen reader reads it, on a private X display
// with a window manager, a tray host and a session bus: the main tasks driven by key
// events only (search, filter by an application, mute it, export, switch an application
// off in the system notification sheet), the shortcuts, the menu bar and Escape; and the
// accessibility tree walked in-process from each window down (rows' texts, controls'
// names and states, the dialogs, the toast), and the focus drawn.

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/AccessibleWalk.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Pelmora/MainWindow.h"
#include "Pelmora/PelmoraAppDelegate.h"
#include "Pelmora/StatusBarController.h"
#include "Pelmora/SystemNotificationSheet.h"
#include "Pelmora/tests/SimulatedSettingsApp.h"
#include "Pelmora/tests/StoreWorld.h"
#include "Pelmora/tests/TrayDesktop.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <vector>

using namespace pelmora;
using namespace storeworld;
using kestrum::qmltest::findByObjectName;
using kestrum::qmltest::findItems;
using Sim = pelmora::testing::SimulatedSettingsApp;

namespace {

// A morning's notifications (Firefox the noisiest, one of them opened) and yesterday's.
std::vector<NotificationRecord> morning() {
    return {
        event("d|1", "org.kde.kmail2", local(2023, 11, 15, 9, 41)),
        event("d|2", "org.mozilla.firefox", local(2023, 11, 15, 9, 30)),
        event("u|2", "org.mozilla.firefox", local(2023, 11, 15, 9, 31), "", true),
        event("d|3", "org.mozilla.firefox", local(2023, 11, 15, 8, 5)),
        event("d|4", "org.telegram.desktop", local(2023, 11, 14, 22, 12)),
    };
}

using Nodes = QList<kestrum::qmltest::AccessibleNode>;
using kestrum::qmltest::describe;

// The window's accessibility tree as a screen reader reads it.
Nodes tree(QWindow* window) {
    return kestrum::qmltest::accessibleNodes(qobject_cast<QQuickWindow*>(window));
}
// The node of that role and name; when there is none, the whole tree goes to the log.
const kestrum::qmltest::AccessibleNode* find(const Nodes& nodes, QAccessible::Role role,
                                             const QString& name) {
    const auto* node = kestrum::qmltest::findAccessible(nodes, role, name);
    if (!node)
        qWarning("no node 0x%x \"%s\" in:\n%s", unsigned(role), qPrintable(name),
                 qPrintable(describe(nodes)));
    return node;
}
QStringList names(const Nodes& nodes, QAccessible::Role role) {
    QStringList out;
    for (const auto& n : nodes)
        if (n.role == role)
            out << n.name;
    return out;
}

// The item with the keyboard focus, and whether it is `name` or lies under it.
QQuickItem* focused() {
    return qobject_cast<QQuickItem*>(QGuiApplication::focusObject());
}
bool focusIsIn(const QString& name) {
    for (QQuickItem* i = focused(); i; i = i->parentItem())
        if (i->objectName() == name)
            return true;
    return false;
}

// Pelmora as it runs: the application with its tray, and the main window with its menu bar
// over the window's controller, the settings application simulated.
struct Pelmora {
    World world;
    // The settings application's own clock: its sleeps, on the sheet's worker thread,
    // must not fire the store's poll timers.
    testsupport::ManualTime settingsTime;
    int exits = 0;
    std::shared_ptr<Sim> settingsApp;
    std::unique_ptr<PelmoraAppDelegate> app;
    std::unique_ptr<MainWindow> controller;
    kestrum::qmltest::QmlHarness qml;

    Pelmora() {
        world.entries.add("org.mozilla.firefox", "Firefox", "firefox");
        world.entries.add("org.kde.kmail2", "KMail", "kmail");
        world.events.streams.events = morning();
        Sim::Config settings;
        for (const char* name : {"Mail", "信息", "日历", "Firefox"})
            settings.apps.push_back({.name = name});
        settingsApp = std::make_shared<Sim>(settingsTime, settings);
        // Opening the settings' notification pane works, so the sheet reaches the app.
        world.workspace.panesOpen = true;
        ApplicationOptions options;
        options.exitEventLoop = [this] { ++exits; };
        kestrum::setupWindowEngine(qml.engine());
        app = std::make_unique<PelmoraAppDelegate>(world.services(), options, qml.engine());
        app->store().pollOnce();
        controller = std::make_unique<MainWindow>(MainWindowServices{
            app->store(), world.workspace, world.locale, settingsApp, QStringLiteral("/tmp/s")});
        qml.createFromUrl(mainWindowUrl(), {1080, 720},
                          {{QStringLiteral("controller"), QVariant::fromValue(controller.get())},
                           {QStringLiteral("app"), QVariant::fromValue<QObject*>(app.get())}});
        if (qml.window()) {
            app->mainWindow().setWindow(qml.window());
            app->mainWindow().showWindow();
            if (!QTest::qWaitForWindowActive(qml.window()))
                qWarning("the main window did not become active");
        }
    }
    ~Pelmora() {
        if (app)
            app->mainWindow().setWindow(nullptr);
    }
    NotifyStore& store() { return app->store(); }
    QQuickWindow* window() const { return qml.window(); }
    QQuickItem* item(const QString& name) const { return findByObjectName(qml.sceneRoot(), name); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window(), Qt::Key(key), modifiers);
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window(), *c);
    }
    // Presses Tab until `reached` holds (at most a window's worth of stops).
    bool tabUntil(const std::function<bool()>& reached) {
        for (int i = 0; i < 40 && !reached(); ++i)
            key(Qt::Key_Tab);
        return reached();
    }
    bool tabTo(const QString& name) {
        return tabUntil([&] { return focusIsIn(name); });
    }
    // Whether an open menu offers `text`.
    bool menuOffers(const QString& text) const {
        return !findItems(qml.sceneRoot(), [&](QQuickItem* i) {
                    return i->inherits("QQuickMenuItem") && i->isVisible() &&
                           i->property("text").toString() == text;
                }).isEmpty();
    }
    // The open menu item (of any menu) that is the menu's current one.
    QQuickItem* highlightedMenuItem() const {
        const auto found = findItems(qml.sceneRoot(), [](QQuickItem* i) {
            return i->inherits("QQuickMenuItem") && i->isVisible() &&
                   i->property("highlighted").toBool();
        });
        return found.isEmpty() ? nullptr : found.first();
    }
    // Moves down an open menu to the item whose text starts with `text`.
    bool downTo(const QString& text) {
        for (int i = 0; i < 8; ++i) {
            key(Qt::Key_Down);
            QQuickItem* at = highlightedMenuItem();
            if (at && at->property("text").toString().startsWith(text))
                return true;
        }
        return false;
    }
    bool shows(const QString& name) const {
        QQuickItem* i = item(name);
        for (QQuickItem* p = i; p; p = p->parentItem())
            if (!p->isVisible())
                return false;
        return i != nullptr;
    }
};

} // namespace

class KeyboardAndScreenReaderTest : public QObject {
    Q_OBJECT

private slots:
    void searchFilterMuteAndExportByKeysAlone();
    void switchAnApplicationOffInTheSheetByKeysAlone();
    void shortcutsMenuBarAndEscape();
    void theTreeReadsRowsControlsDialogsAndToasts();
    void focusIsDrawn_data();
    void focusIsDrawn();
};

void KeyboardAndScreenReaderTest::searchFilterMuteAndExportByKeysAlone() {
    Pelmora p;
    QVERIFY2(p.window(), qPrintable(p.qml.warningText()));
    // Ctrl+F focuses the search at every press, from wherever the focus is.
    for (int press = 0; press < 3; ++press) {
        QVERIFY(p.tabTo(QStringLiteral("appList")));
        p.key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(focusIsIn(QStringLiteral("searchField")));
    }
    p.type("fire");
    QCOMPARE(p.store().searchText(), QStringLiteral("fire"));
    QCOMPARE(p.store().filteredCount(), 3);
    // "清除搜索" empties the search and leaves the focus in the field, not nowhere.
    p.key(Qt::Key_Tab);
    QVERIFY(focusIsIn(QStringLiteral("clearSearchButton")));
    p.key(Qt::Key_Space);
    QCOMPARE(p.store().searchText(), QString());
    QVERIFY(focusIsIn(QStringLiteral("searchField")));

    // The applications are a list: the arrows move its current row, which filters.
    QVERIFY(p.tabTo(QStringLiteral("appList")));
    QVERIFY(focusIsIn(QStringLiteral("allAppsRow")));
    QVERIFY(p.store().selectedBundleIDValue().isNull());
    p.key(Qt::Key_Down);
    QCOMPARE(p.store().selectedBundleIDValue().toString(), QStringLiteral("org.mozilla.firefox"));
    QVERIFY(focusIsIn(QStringLiteral("appRow:org.mozilla.firefox")));
    QCOMPARE(p.store().filteredCount(), 3);
    p.key(Qt::Key_End);
    QCOMPARE(p.controller->selectedAppRow(), p.store().appStatsModel()->rowCount() - 1);
    p.key(Qt::Key_Home);
    QVERIFY(p.store().selectedBundleIDValue().isNull());
    QVERIFY(focusIsIn(QStringLiteral("allAppsRow")));
    p.key(Qt::Key_Down);

    // The Menu key opens the row's menu; muting from it keeps the focus on the row.
    p.key(Qt::Key_Menu);
    QTRY_VERIFY(p.menuOffers(QStringLiteral("在归档中隐藏")));
    QVERIFY(p.downTo(QStringLiteral("在归档中隐藏")));
    p.key(Qt::Key_Return);
    QCOMPARE(p.store().settings().mutedBundleIDs.count("org.mozilla.firefox"), std::size_t(1));
    QTRY_VERIFY(focusIsIn(QStringLiteral("appRow:org.mozilla.firefox")));
    // Shift+F10 opens it too, now offering to show the application again; Escape closes
    // it and the focus is back on the row.
    p.key(Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(p.downTo(QStringLiteral("恢复显示")));
    p.key(Qt::Key_Escape);
    QTRY_VERIFY(focusIsIn(QStringLiteral("appRow:org.mozilla.firefox")));
    QCOMPARE(p.store().settings().mutedBundleIDs.count("org.mozilla.firefox"), std::size_t(1));

    // Export: the button opens its menu, Return takes the JSON item.
    QVERIFY(p.tabTo(QStringLiteral("exportButton")));
    p.key(Qt::Key_Space);
    QVERIFY(p.downTo(QStringLiteral("导出 JSON（当前过滤 ")));
    p.key(Qt::Key_Return);
    QCOMPARE(p.world.savePanel.proposedName, std::string("pelmora-history.json"));
    QTRY_VERIFY(focusIsIn(QStringLiteral("exportButton")));
    KESTRUM_VERIFY_NO_QML_WARNINGS(p.qml);
}

void KeyboardAndScreenReaderTest::switchAnApplicationOffInTheSheetByKeysAlone() {
    Pelmora p;
    QVERIFY(p.window());
    QVERIFY(p.tabTo(QStringLiteral("systemNotificationsButton")));
    p.key(Qt::Key_Space);
    QTRY_VERIFY(p.shows(QStringLiteral("doneButton")));
    QPointer<SystemNotificationSheet> sheet = p.controller->systemSheet();
    QVERIFY(sheet);
    QTRY_VERIFY2_WITH_TIMEOUT(!sheet->control()->busy() && sheet->rows()->rowCount() == 4,
                              qPrintable(QStringLiteral("busy %1, rows %2, message %3")
                                             .arg(sheet->control()->busy())
                                             .arg(sheet->rows()->rowCount())
                                             .arg(sheet->control()->message())),
                              20000);

    // A named dialog whose list reads each application with its summary (the rows are
    // made at the next frame).
    QVERIFY(p.qml.waitForFrame());
    Nodes nodes = tree(p.window());
    QVERIFY(find(nodes, QAccessible::Dialog, QStringLiteral("系统通知管理")));
    QVERIFY(find(nodes, QAccessible::List, QStringLiteral("系统通知应用列表")));
    QCOMPARE(names(nodes, QAccessible::ListItem).filter(QStringLiteral("，横幅、声音、标记")),
             (QStringList{"Mail，横幅、声音、标记", "信息，横幅、声音、标记",
                          "日历，横幅、声音、标记", "Firefox，横幅、声音、标记"}));

    // The list's current row is the switch's target.
    QVERIFY(p.tabTo(QStringLiteral("catalogList")));
    p.key(Qt::Key_Down);
    QCOMPARE(sheet->selected(), QStringLiteral("Mail"));
    p.key(Qt::Key_End);
    QCOMPARE(sheet->selected(), QStringLiteral("Firefox"));
    p.key(Qt::Key_Up);
    QCOMPARE(sheet->selected(), QStringLiteral("日历"));
    nodes = tree(p.window());
    const kestrum::qmltest::AccessibleNode* current =
        find(nodes, QAccessible::ListItem, QStringLiteral("日历，横幅、声音、标记"));
    QVERIFY(current && current->state.selected && current->state.focused);

    // Space on "关闭通知" switches it off; the focus is back on the button when done.
    QVERIFY(p.tabTo(QStringLiteral("disableButton")));
    p.key(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->control()->busy() &&
                                 p.settingsApp->enabled("日历") == std::optional<bool>(false),
                             20000);
    QTRY_VERIFY(focusIsIn(QStringLiteral("disableButton")));
    nodes = tree(p.window());
    QVERIFY2(!names(nodes, QAccessible::AlertMessage).filter(QStringLiteral("日历")).isEmpty(),
             qPrintable(describe(nodes)));

    // Escape closes the sheet and gives the focus back to the button that opened it.
    p.key(Qt::Key_Escape);
    QTRY_VERIFY(!p.shows(QStringLiteral("doneButton")));
    QTRY_VERIFY(focusIsIn(QStringLiteral("systemNotificationsButton")));
    KESTRUM_VERIFY_NO_QML_WARNINGS(p.qml);
}

void KeyboardAndScreenReaderTest::shortcutsMenuBarAndEscape() {
    Pelmora p;
    QVERIFY(p.window());
    const auto openMenu = [&]() -> QObject* {
        for (const char* name :
             {"applicationMenu", "editMenu", "notificationsMenu", "windowMenu"}) {
            QObject* menu = p.window()->findChild<QObject*>(QString::fromLatin1(name));
            if (menu && menu->property("opened").toBool())
                return menu;
        }
        return nullptr;
    };
    // F10, and Alt alone, open the menu bar's first menu; the arrows walk on to the next.
    p.key(Qt::Key_F10);
    QTRY_VERIFY(openMenu() != nullptr);
    QCOMPARE(openMenu()->objectName(), QStringLiteral("applicationMenu"));
    p.key(Qt::Key_Right);
    QTRY_COMPARE(openMenu() ? openMenu()->objectName() : QString(), QStringLiteral("editMenu"));
    p.key(Qt::Key_Escape);
    QTRY_VERIFY(openMenu() == nullptr);
    p.key(Qt::Key_Alt);
    QTRY_VERIFY(openMenu() != nullptr);
    p.key(Qt::Key_Escape);
    QTRY_VERIFY(openMenu() == nullptr);

    // The settings popover closes on Escape and gives the focus back to its button; the
    // shortcuts still work afterwards.
    QVERIFY(p.tabTo(QStringLiteral("settingsButton")));
    p.key(Qt::Key_Space);
    QTRY_VERIFY(p.shows(QStringLiteral("menuBarCountSwitch")));
    QVERIFY(find(tree(p.window()), QAccessible::Dialog, QStringLiteral("Pelmora 偏好设置")));
    p.key(Qt::Key_Escape);
    QTRY_VERIFY(!p.shows(QStringLiteral("menuBarCountSwitch")));
    QTRY_VERIFY(focusIsIn(QStringLiteral("settingsButton")));
    p.world.time.advance(milliseconds(0));
    const auto reads = p.world.events.startedAtMs.size();
    p.key(Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(p.world.events.startedAtMs.size(), reads + 1);
    p.key(Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(focusIsIn(QStringLiteral("searchField")));

    // The tray panel reads its rows, and Escape closes it.
    p.app->statusBar()->togglePopover();
    QPointer<QQuickWindow> panel = p.app->statusBar()->panel();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowActive(panel));
    const Nodes nodes = tree(panel);
    QVERIFY(find(nodes, QAccessible::List, QStringLiteral("最新通知")));
    QCOMPARE(names(nodes, QAccessible::ListItem).value(0),
             QStringLiteral("KMail，发来一条通知，09:41"));
    QCOMPARE(names(nodes, QAccessible::ListItem).size(), 5);
    QVERIFY(find(nodes, QAccessible::StaticText, QStringLiteral("今日 3")));
    QVERIFY(find(nodes, QAccessible::Button, QStringLiteral("打开通知中心")));
    QTest::keyClick(panel, Qt::Key_Escape);
    QTRY_VERIFY(!p.app->statusBar()->panelOpen());
    KESTRUM_VERIFY_NO_QML_WARNINGS(p.qml);
}

void KeyboardAndScreenReaderTest::theTreeReadsRowsControlsDialogsAndToasts() {
    Pelmora p;
    QVERIFY(p.window());
    QVERIFY(p.qml.waitForFrame());
    Nodes nodes = tree(p.window());
    // The sidebar: the list, its rows with their counts, the status card.
    QVERIFY(find(nodes, QAccessible::List, QStringLiteral("按 App 过滤")));
    const kestrum::qmltest::AccessibleNode* firefox =
        find(nodes, QAccessible::ListItem, QStringLiteral("Firefox，今日 2 · 共 2 · 点开 1"));
    QVERIFY(firefox);
    QVERIFY(!firefox->state.selected);
    const kestrum::qmltest::AccessibleNode* allApps =
        find(nodes, QAccessible::ListItem, QStringLiteral("全部 App，5 条"));
    QVERIFY(allApps && allApps->state.selected);
    QVERIFY(find(nodes, QAccessible::StaticText, p.store().accessHeadline()));
    QVERIFY(find(nodes, QAccessible::StaticText, p.controller->lastPolledText()));
    // The toolbar: the search field, the chips with their state, the export button.
    QVERIFY(find(nodes, QAccessible::EditableText, QStringLiteral("搜索")));
    const auto checked = [&](const char* chip) {
        const kestrum::qmltest::AccessibleNode* n =
            find(nodes, QAccessible::Button, QString::fromUtf8(chip));
        return n ? std::optional<bool>(n->state.checked) : std::nullopt;
    };
    QCOMPARE(checked("全部"), std::optional<bool>(true));
    QCOMPARE(checked("仅今天"), std::optional<bool>(false));
    QVERIFY(find(nodes, QAccessible::Button, QStringLiteral("导出")));
    // The figures, the day headers and the timeline's rows.
    QVERIFY(find(nodes, QAccessible::StaticText, QStringLiteral("今日通知 3")));
    QVERIFY(find(nodes, QAccessible::StaticText, QStringLiteral("今日交互 1")));
    QVERIFY(find(nodes, QAccessible::StaticText, QStringLiteral("2023年11月15日 星期三，4 条")));
    QVERIFY(find(nodes, QAccessible::List, QStringLiteral("通知归档")));
    QVERIFY(
        find(nodes, QAccessible::ListItem,
             QStringLiteral("Firefox，交互·1，org.mozilla.firefox，org.mozilla.firefox，09:31")));

    // A chip pressed by Space reports the filter's state, also when it was already set.
    QVERIFY(p.tabTo(QStringLiteral("chipToday")));
    p.key(Qt::Key_Space);
    QVERIFY(p.store().todayOnly());
    p.key(Qt::Key_Space);
    QVERIFY(p.store().todayOnly());
    nodes = tree(p.window());
    QCOMPARE(checked("仅今天"), std::optional<bool>(true));
    QCOMPARE(checked("全部"), std::optional<bool>(false));

    // Enter on a timeline row copies its event, and the toast is announced.
    QVERIFY(p.tabTo(QStringLiteral("recordList")));
    p.key(Qt::Key_Return);
    QTRY_VERIFY(!p.store().toastMessageValue().isNull());
    const QString toast = p.store().toastMessageValue().toString();
    QCOMPARE(toast, QStringLiteral("已复制事件信息"));
    // Announced, as a status (it is no error), once it has faded in.
    QTRY_VERIFY(names(tree(p.window()), QAccessible::StatusBar).contains(toast));

    // The clear confirmation is a dialog named by its question and described by its
    // message; it opens on "取消", where Space clears nothing.
    QVERIFY(p.tabTo(QStringLiteral("exportButton")));
    p.key(Qt::Key_Space);
    QVERIFY(p.downTo(QStringLiteral("清空本地归档…")));
    p.key(Qt::Key_Return);
    QTRY_VERIFY(focusIsIn(QStringLiteral("cancelButton")));
    nodes = tree(p.window());
    const auto* question =
        find(nodes, QAccessible::Dialog, QStringLiteral("确定清空本地通知归档？"));
    QVERIFY(question);
    QCOMPARE(question->description,
             QStringLiteral("只删除 Pelmora 自己保存的归档，不影响系统通知中心。"));
    QVERIFY(find(nodes, QAccessible::Button, QStringLiteral("清空全部历史")));
    p.key(Qt::Key_Space);
    QTRY_VERIFY(!p.shows(QStringLiteral("cancelButton")));
    QCOMPARE(p.store().recordCount(), 5);
    QTRY_VERIFY(focusIsIn(QStringLiteral("exportButton")));
    KESTRUM_VERIFY_NO_QML_WARNINGS(p.qml);
}

void KeyboardAndScreenReaderTest::focusIsDrawn_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("chip") << "chipToday";
    QTest::newRow("application row") << "allAppsRow";
    QTest::newRow("timeline row") << "recordList";
    QTest::newRow("clear search button") << "clearSearchButton";
}

// Each of Pelmora's own controls draws the keyboard focus: its pixels differ with the
// focus on it and with the focus moved to the search field.
void KeyboardAndScreenReaderTest::focusIsDrawn() {
    QFETCH(QString, control);
    Pelmora p;
    QVERIFY(p.window());
    p.store().setSearchText(QStringLiteral("o"));
    QVERIFY(p.tabTo(control));
    QQuickItem* item = focused();
    QVERIFY(item);
    const QRect area = item->mapRectToScene(QRectF(-4, -4, item->width() + 8, item->height() + 8))
                           .toAlignedRect()
                           .intersected(QRect(QPoint(), p.window()->size()));
    QVERIFY(p.qml.waitForFrame());
    const QImage withFocus = p.window()->grabWindow().copy(area);
    p.key(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!focusIsIn(control));
    QVERIFY(p.qml.waitForFrame());
    const QImage without = p.window()->grabWindow().copy(area);
    QVERIFY(!withFocus.isNull());
    QVERIFY(withFocus != without);
}

int main(int argc, char** argv) {
    return pelmora::testing::runOnTrayDesktop(argc, argv, [&](QApplication&) {
        // Before any item exists, so that the controls set their roles and states.
        kestrum::qmltest::enableAccessibility();
        kestrum::setupApplication();
        KeyboardAndScreenReaderTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "KeyboardAndScreenReaderTest.moc"
