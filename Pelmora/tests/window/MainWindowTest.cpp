// SPDX-License-Identifier: GPL-3.0-or-later
// Pelmora's main window loaded offscreen over a real NotifyStore in a test world: each
// access page, the empty states, the search, the chips, muting, the export menu, the
// toast, the clear confirmation, the pending requests, the rows, the settings popover
// and the system notification sheet in its trusted, untrusted and busy states. Every
// state that a person should look at is saved as build/screenshots/pelmora-*.png.

#include "Pelmora/MainWindow.h"
#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Pelmora/tests/SimulatedSettingsApp.h"
#include "Pelmora/tests/StoreWorld.h"
#include "testsupport/PrivateHome.h"
#include "testsupport/SignalWaiter.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <cmath>

using kestrum::qmltest::findByObjectName;
using kestrum::qmltest::findItems;
using kestrum::qmltest::findVisibleTexts;
using kestrum::qmltest::QmlHarness;
using pelmora::MainWindow;
using pelmora::NotificationRecord;
using Sim = pelmora::testing::SimulatedSettingsApp;
using namespace storeworld;

namespace {

// Drives the QML window from outside with simulated clicks and keys, then compares what is drawn
// with what the store, the controller and the fake services hold. The helpers build records and
// feed them to Window, which polls the store once, creates the controller and then loads the QML
// over both. Tests find items by object name or text and act either through the window or straight
// on the store, to check that each side follows the other. Store results can be read at once,
// while popups, fades and the sheet's reads need waitUntil, and new list rows need a frame. The
// order poll, controller, QML matters, because the window's first bindings already read the polled
// data.
NotificationRecord record(const std::string& id, const std::string& bundleID,
                          const std::string& appName, Timestamp at, const std::string& agent = "",
                          std::optional<int> interaction = std::nullopt) {
    // Passing `interaction` makes an interacted record carrying that number; leaving it out makes
    // a delivered one. The one Timestamp fills both time arguments, so tests need not tell them
    // apart.
    return NotificationRecord(id, 0, bundleID, appName, "", agent,
                              interaction ? NotificationRecord::Kind::interacted(*interaction)
                                          : NotificationRecord::Kind::delivered(),
                              at, at);
}

// A morning's notifications and yesterday's.
std::vector<NotificationRecord> morning() {
    // The counts checked below come from this list. Five records fall on 15 November and two on
    // the 14th. Of the five, u|2 is an interaction, so the day header says 5 while the figure for
    // today's notifications says 4. Firefox has three records, all on the 15th, and KMail has two,
    // one on each day. Changing a record here means recounting the tests that use it.
    return {
        record("d|1", "com.apple.MobileSMS", "信息", local(2023, 11, 15, 9, 41),
               "com.apple.MobileSMS"),
        record("d|2", "org.mozilla.firefox", "Firefox", local(2023, 11, 15, 9, 30)),
        record("u|2", "org.mozilla.firefox", "Firefox", local(2023, 11, 15, 9, 31), "", 3),
        record("d|3", "org.kde.kmail2", "KMail", local(2023, 11, 15, 8, 5), "com.apple.usernoted"),
        record("d|4", "org.mozilla.firefox", "Firefox", local(2023, 11, 15, 7, 58)),
        record("d|5", "org.telegram.desktop", "", local(2023, 11, 14, 22, 12)),
        record("d|6", "org.kde.kmail2", "KMail", local(2023, 11, 14, 18, 2)),
    };
}

// Types ASCII text into whatever has the focus.
void typeText(QWindow* window, const char* text) {
    // Each char becomes one key press, so a multi-byte UTF-8 character would be torn apart. That
    // is why the Chinese searches call setSearchText instead. Focus the target first, as the keys
    // go to the window and not to a given item.
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

// Owns a whole running window for one test. Members are destroyed in reverse order, so the QML
// goes first, while the controller it holds as a raw pointer still exists, then the controller,
// and the store before the world it was made from. Keep that order when adding members.
struct Window {
    World world;
    std::unique_ptr<pelmora::NotifyStore> store;
    testsupport::FakeWorkspace workspace;
    std::shared_ptr<Sim> settingsApp;
    std::unique_ptr<MainWindow> controller;
    QmlHarness qml;
    QObject* root = nullptr;

    // Polls once with `events` (or fails with `failure`), then opens the window.
    explicit Window(std::vector<NotificationRecord> events, std::optional<int> failure = {},
                    Sim::Config settings = {}, std::function<void(Window&)> beforeOpen = {}) {
        world.entries.add("org.mozilla.firefox", "Firefox", "firefox");
        world.events.streams.events = std::move(events);
        world.events.failure = failure;
        store = world.makeStore();
        // A recorder runs, as for everyone past the first run (FirstRunTest has the rest).
        store->recording()->setControls({[] { return true; }, [] { return true; }, {}, {}});
        // Polling before the QML loads means the window opens on data, or on the access status
        // when `failure` is set, instead of changing to it later.
        store->pollOnce();
        workspace.panesOpen = true;
        settingsApp = std::make_shared<Sim>(world.time, std::move(settings));
        controller = std::make_unique<MainWindow>(
            pelmora::MainWindowServices{*store, workspace, world.locale, settingsApp,
                                        QStringLiteral("/home/ada/.local/share/Pelmora/streams")});
        // The hook sees a polled store and a finished controller but no window yet: `root` is
        // still null and window() must not be used. It serves for state that has to exist before
        // the QML appears.
        if (beforeOpen)
            beforeOpen(*this);
        kestrum::setupWindowEngine(qml.engine());
        // A document that fails to load leaves `root` null, so tests check it first and print the
        // collected QML warnings as the reason.
        root = qml.createFromUrl(
            pelmora::mainWindowUrl(), {1080, 720},
            {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}});
    }

    QQuickWindow* window() const { return qml.window(); }
    // Lookups start one level above the content item if it has a parent, so that items placed
    // beside the content are found as well as those inside it.
    QQuickItem* top() const {
        QQuickItem* content = window()->contentItem();
        return content->parentItem() ? content->parentItem() : content;
    }
    QQuickItem* item(const QString& name) const { return findByObjectName(top(), name); }
    bool shows(const QString& text) const { return !findVisibleTexts(top(), text).isEmpty(); }
    // Opacity is not inherited in an item's own value, so every ancestor is checked: a child of a
    // fully faded parent counts as hidden. An opacity of 0.01 already counts as visible, which is
    // why tests that take a picture of a fade wait for 1. An unknown name gives false, so a
    // negative check also passes when the item does not exist.
    bool visible(const QString& name) const {
        for (QQuickItem* i = item(name); i; i = i->parentItem())
            if (!i->isVisible() || i->opacity() == 0)
                return false;
        return item(name) != nullptr;
    }
    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton) {
        // A failed QVERIFY returns from this helper only. The test is marked as failed, but the
        // calling function goes on with its next line.
        QVERIFY(target);
        // The mouse event needs window coordinates, so the item's own centre is mapped to the
        // scene. The item must lie inside the window, not scrolled away, for the click to reach
        // it.
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), button, {}, centre.toPoint());
    }
    void click(const QString& name) { click(item(name)); }
    // The visible Text items' texts under `name`.
    QStringList texts(QQuickItem* under) const {
        // Text items are recognised by their class name through the meta-object, which avoids Qt's
        // private headers. The result keeps the order in which findItems meets them, and
        // headerCounts relies on that for its day and count.
        QStringList out;
        for (QQuickItem* t : findItems(
                 under, [](QQuickItem* i) { return i->inherits("QQuickText") && i->isVisible(); }))
            out << t->property("text").toString();
        return out;
    }
    // Invisible items are left out, so an item of a closed menu gives null. Tests wait on this
    // result to know that a menu has opened.
    QQuickItem* menuItem(const QString& text) const {
        const auto found = findItems(top(), [&](QQuickItem* i) {
            return i->inherits("QQuickMenuItem") && i->property("text").toString() == text &&
                   i->isVisible();
        });
        return found.isEmpty() ? nullptr : found.first();
    }
    // The count covers the rows of the model and not just the delegates created for the visible
    // part. A missing list gives -1, so it can't pass for a list with no rows.
    int listedRows() const {
        QQuickItem* list = item("recordList");
        return list ? list->property("count").toInt() : -1;
    }
    void screenshot(const char* name) {
        // Waiting for a frame lets pending changes be drawn before the picture is saved; an empty
        // path back means that saving failed.
        QVERIFY(qml.waitForFrame());
        QVERIFY(!qml.saveScreenshot(QString::fromLatin1(name)).isEmpty());
    }
};

} // namespace

// Each test that needs a window builds its own, so none depends on what another left in the store,
// the clipboard or the save panel, and they can run alone or in another order.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once ahead of the other slots, so the application-wide setup is done
    // before the first window exists.
    void initTestCase() { kestrum::setupApplication(); }

    void opensAt1080By720WithItsTitle() {
        Window w(morning());
        QVERIFY2(w.root, qPrintable(w.qml.warningText()));
        QCOMPARE(w.window()->title(), QStringLiteral("Pelmora"));
        QCOMPARE(w.window()->size(), QSize(1080, 720));
        QCOMPARE(w.window()->minimumSize(), QSize(920, 620));
        QVERIFY(w.shows("全部 App"));
        QVERIFY(w.shows("2023年11月15日 星期三"));
        QVERIFY(w.shows("2023年11月14日 星期二"));
        QVERIFY(w.shows("5 条"));
        // The header counts all five records of the day, but this figure leaves out the
        // interaction u|2 and gives 4. Firefox is the noisiest with two deliveries today, against
        // one each for the others. The last two texts are the agents of d|1 and d|3 after
        // MainWindow::agentDisplay.
        QVERIFY(w.shows("今日 4"));
        QVERIFY(w.shows("Firefox · 今日最吵"));
        QVERIFY(w.shows("经由 iMessage"));
        QVERIFY(w.shows("usernoted"));
        // A poll that brings one more of today's events updates the day's count.
        w.world.events.streams.events.push_back(
            record("d|7", "org.kde.kmail2", "KMail", local(2023, 11, 15, 9, 50)));
        // The source still holds the first seven events, yet the header goes from 5 to 6 and the
        // figure from 4 to 5: a second poll must not count old events again.
        w.store->pollOnce();
        QVERIFY(w.shows("6 条"));
        QVERIFY(w.shows("今日 5"));
        w.screenshot("pelmora-main");
        // An application the desktop does not know is named from its identifier.
        QCOMPARE(findVisibleTexts(w.top(), "desktop").size(), 2);
        // Placed last so that a warning raised at any step of the test fails it. A broken binding
        // often leaves the window looking right and shows up only as a warning.
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void eachAccessStatusHasItsPage_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("denied")
            << 257 << "无法读取通知事件流"
            << QStringList{"重新检测", "修复方法",
                           "无法读取的文件夹：/home/ada/.local/share/Pelmora/streams"}
            << QStringList{"开始记录通知"} << "pelmora-access-denied";
        QTest::newRow("notFound")
            << 4 << ""
            << QStringList{"重新检测",
                           "还没有检测到通知事件数据。收到任意一条通知后点击「重新检测」。",
                           "未找到的文件夹：/home/ada/.local/share/Pelmora/streams"}
            << QStringList{"修复方法", "开始记录通知"} << "pelmora-access-notfound";
        QTest::newRow("schemaChanged")
            << 259 << ""
            << QStringList{"重新检测",
                           "通知记录器 pelmora-recorder 写下的事件格式与这个版本的 Pelmora "
                           "不符，无法解析。请把 Pelmora 与 pelmora-recorder 更新到同一版本。"}
            << QStringList{"修复方法", "开始记录通知"} << "pelmora-access-schemachanged";
    }

    void eachAccessStatusHasItsPage() {
        QFETCH(int, failure);
        QFETCH(QString, headline);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, screenshot);
        // The events are in place from the start and only the reading fails, so clearing the
        // failure is enough for the recheck below to fill the timeline.
        Window w(morning(), failure);
        QVERIFY2(w.root, qPrintable(w.qml.warningText()));
        QVERIFY(w.visible("permissionPage"));
        QVERIFY(!w.visible("timeline"));
        QVERIFY(!w.visible("figures"));
        const QString status = w.store->accessHeadline();
        // A data row without a headline of its own skips the exact comparison, but the page must
        // still show whatever headline the store reports.
        if (!headline.isEmpty())
            QCOMPARE(status, headline);
        QVERIFY(w.shows(status));
        for (const QString& text : shown)
            QVERIFY2(w.shows(text), qPrintable(text));
        for (const QString& text : hidden)
            QVERIFY2(!w.shows(text), qPrintable(text));
        w.screenshot(qPrintable(screenshot));

        // "重新检测" polls again; once the streams read, the timeline comes back.
        w.world.events.failure.reset();
        // The dot is reached through the `item` property of statusDot, and it is looked up again
        // after the recheck instead of keeping this pointer, which may no longer be the current
        // one.
        QObject* dot = w.item("statusDot")->property("item").value<QObject*>();
        QVERIFY(dot && !dot->property("pulsing").toBool());
        w.click("recheckButton");
        QVERIFY(testsupport::waitUntil([&] { return w.visible("timeline"); }));
        // Connected now: the status dot pulses, though the window opened without access.
        dot = w.item("statusDot")->property("item").value<QObject*>();
        QVERIFY(dot && dot->property("pulsing").toBool());
        // The pulse steps only while the window is on screen: hidden in the tray, nothing
        // wakes the program for it.
        auto* pulse = dot->findChild<QObject*>("pulseTimer");
        QVERIFY(pulse && pulse->property("running").toBool());
        // The timer's state is polled after hiding and after showing because the change need not
        // reach the QML within the call itself.
        w.window()->hide();
        QVERIFY(testsupport::waitUntil([&] { return !pulse->property("running").toBool(); }));
        w.window()->show();
        QVERIFY(testsupport::waitUntil([&] { return pulse->property("running").toBool(); }));
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void emptyStatesTellAnEmptyArchiveFromFilters() {
        {
            // The inner block destroys this window and its store before the second one is built.
            // Here the archive holds nothing; below there are seven records and a search that
            // matches none, and each case needs its own message.
            Window w({});
            QVERIFY2(w.root, qPrintable(w.qml.warningText()));
            QVERIFY(w.shows("还没有归档到任何通知事件"));
            QVERIFY(!w.shows("当前过滤条件下没有记录"));
            w.screenshot("pelmora-empty");
        }
        Window w(morning());
        QVERIFY(!w.shows("还没有归档到任何通知事件"));
        w.store->setSearchText("没有这个");
        QVERIFY(w.shows("当前过滤条件下没有记录"));
        QVERIFY(w.shows("试试清空搜索词、切换到「全部」，或关闭「仅今天」。"));
        w.screenshot("pelmora-filtered-empty");
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void typingASearchNarrowsTheList() {
        Window w(morning());
        QCOMPARE(w.listedRows(), 7);
        // The click gives the field the focus that typeText depends on. "fire" then matches the
        // three Firefox records out of seven, whatever the letter case.
        w.click("searchField");
        typeText(w.window(), "fire");
        QCOMPARE(w.store->searchText(), QStringLiteral("fire"));
        QCOMPARE(w.listedRows(), 3);
        QVERIFY(w.visible("clearSearchButton"));
        w.screenshot("pelmora-search");
        w.click("clearSearchButton");
        QCOMPARE(w.store->searchText(), QString());
        QCOMPARE(w.listedRows(), 7);
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    // The pinned day headers count their day's rows after every kind of list change:
    // a few rows moving (a short list) and a search that scatters the rows of a long
    // one, which also brings the list back to its top.
    void dayHeadersCountTheirRowsAfterASearch() {
        // Maps each visible header's day to its count text. A header without exactly two visible
        // texts is skipped, and two items for the same day fall into one entry, so callers also
        // check that the map is not empty; otherwise a loop over it would prove nothing.
        const auto headerCounts = [](Window& w) {
            QMap<QString, QString> out;
            for (QQuickItem* h : findItems(w.item("recordList"), [](QQuickItem* i) {
                     return i->objectName() == QStringLiteral("dayHeader") && i->isVisible();
                 })) {
                const QStringList t = w.texts(h);
                if (t.size() == 2)
                    out.insert(t[0], t[1]);
            }
            return out;
        };
        // Works out the expected map from the model itself, counting the rows under each DayRole
        // value and adding the same suffix as the header. For morning() this gives 5 for the 15th
        // and 2 for the 14th.
        const auto rowsPerDay = [](Window& w) {
            QMap<QString, QString> out;
            const QAbstractItemModel* m = w.store->filteredRecordsModel();
            QMap<QString, int> n;
            for (int i = 0; i < m->rowCount(); ++i)
                ++n[m->data(m->index(i, 0), pelmora::RecordListModel::DayRole).toString()];
            for (auto it = n.begin(); it != n.end(); ++it)
                out.insert(it.key(), QString::number(it.value()) + QStringLiteral(" 条"));
            return out;
        };
        {
            Window w(morning());
            QVERIFY(w.qml.waitForFrame());
            // The whole maps can be compared here because both days fit in the window. In the long
            // list below only the days in sight have a header, so each shown day is looked up
            // instead.
            QCOMPARE(headerCounts(w), rowsPerDay(w));
            QCOMPARE(headerCounts(w).size(), 2);
            w.store->setSearchText(QStringLiteral("fire"));
            QVERIFY(w.qml.waitForFrame());
            QCOMPARE(headerCounts(w), rowsPerDay(w));
            // The three Firefox records all belong to the 15th, so one header with 3 remains and
            // that of the 14th must go.
            QCOMPARE(headerCounts(w).values(), QStringList{QStringLiteral("3 条")});
        }
        std::vector<NotificationRecord> many;
        // The records run back from 09:00 in steps of 23 minutes: 399 steps are 9177 minutes, a
        // little over six days, so there are several headers and far more rows than fit. Seven
        // applications take turns, so any one search leaves rows spread over the days.
        for (int i = 0; i < 400; ++i)
            many.push_back(record("d|" + std::to_string(i),
                                  "com.example.app" + std::to_string(i % 7),
                                  "App " + std::to_string(i % 7),
                                  local(2023, 11, 15, 9) - std::chrono::minutes(23) * i));
        Window w(std::move(many));
        QVERIFY(w.qml.waitForFrame());
        QQuickItem* list = w.item("recordList");
        QVERIFY(list);
        // Setting contentY scrolls without simulated wheel events. The check that the list has
        // left its beginning makes sure that the later return to the top is a real change.
        list->setProperty("contentY", list->property("contentY").toDouble() + 3000);
        QVERIFY(w.qml.waitForFrame());
        QVERIFY(!list->property("atYBeginning").toBool());
        // A header pinned at the top counts its whole day, not only the rows in sight.
        QVERIFY(!headerCounts(w).isEmpty());
        const auto all = rowsPerDay(w);
        for (auto [day, count] : headerCounts(w).asKeyValueRange())
            QCOMPARE(count, all.value(day));

        // Matches the bundle ID, since the name "App 3" has a space. The numbers 3, 10, 17 and so
        // on up to 395 give i % 7 == 3, which makes 57 of the 400 records.
        w.store->setSearchText(QStringLiteral("app3"));
        QVERIFY(w.qml.waitForFrame());
        QCOMPARE(w.listedRows(), 57);
        // The newest result is in sight.
        const QString newest = w.store->filteredRecordsModel()
                                   ->data(w.store->filteredRecordsModel()->index(0, 0),
                                          pelmora::RecordListModel::IdRole)
                                   .toString();
        // The first model row is the newest result. Its delegate is found by id, and asking for
        // timeOfDay as well keeps out other items that happen to have an `id` property.
        const auto firstRows = findItems(list, [&](QQuickItem* i) {
            return i->property("id").toString() == newest && i->property("timeOfDay").isValid() &&
                   i->isVisible();
        });
        QCOMPARE(firstRows.size(), 1);
        // The position is taken relative to the list's own frame, so a value from 0 up to its
        // height means that the row's top edge is in view. Had the old scroll offset stayed, the
        // row would lie above it.
        const qreal y = firstRows.first()->mapToItem(list, QPointF(0, 0)).y();
        QVERIFY2(y >= 0 && y < list->height(), qPrintable(QString::number(y)));
        const auto found = rowsPerDay(w);
        QVERIFY(found.size() >= 2);
        QVERIFY(!headerCounts(w).isEmpty());
        for (auto [day, count] : headerCounts(w).asKeyValueRange())
            QCOMPARE(count, found.value(day));
        // Makes sure that the search really changed the counts per day; if they were equal,
        // headers still showing their old numbers would have passed the loop above.
        QVERIFY(found != all);
        w.screenshot("pelmora-search-long-list");
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void chipsSetTheFilters() {
        Window w(morning());
        QVERIFY(!w.visible("chipMuted")); // nothing hidden yet
        w.click("chipToday");
        QVERIFY(w.store->todayOnly());
        // Five of the seven records are from the 15th, the interaction included, as the chip
        // filters by day and not by kind.
        QCOMPARE(w.listedRows(), 5);
        w.click("chipAll");
        QVERIFY(!w.store->todayOnly());
        QCOMPARE(w.listedRows(), 7);

        // Muting KMail hides d|3 and d|6, so 7 rows become 5 and the chip offers those 2. Pressing
        // the chip brings them back without unmuting, and its label turns to the opposite action.
        w.store->toggleMute("org.kde.kmail2");
        QVERIFY(w.visible("chipMuted"));
        QCOMPARE(w.item("chipMuted")->property("text").toString(),
                 QStringLiteral("显示已过滤 (2)"));
        QCOMPARE(w.listedRows(), 5);
        w.click("chipMuted");
        QVERIFY(w.store->showMuted());
        QCOMPARE(w.item("chipMuted")->property("text").toString(), QStringLiteral("隐藏已过滤"));
        QCOMPARE(w.listedRows(), 7);
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void applicationRowsSelectAndMuteFromTheirMenu() {
        Window w(morning());
        QQuickItem* firefox = w.item("appRow:org.mozilla.firefox");
        QVERIFY(firefox);
        // value(0) gives an empty string when nothing matches, so a missing line fails the
        // comparison instead of crashing. The deliveries d|2 and d|4 make the two 2s, and u|2 is
        // the one opened.
        QCOMPARE(w.texts(firefox).filter("今日").value(0),
                 QStringLiteral("今日 2 · 共 2 · 点开 1"));
        w.click(firefox);
        QCOMPARE(w.store->selectedBundleIDValue().toString(),
                 QStringLiteral("org.mozilla.firefox"));
        QCOMPARE(w.listedRows(), 3);
        // Clicking the selected row again returns to every application.
        w.click(firefox);
        QVERIFY(w.store->selectedBundleIDValue().isNull());

        QQuickItem* kmail = w.item("appRow:org.kde.kmail2");
        w.click(kmail, Qt::RightButton);
        QVERIFY(testsupport::waitUntil([&] { return w.menuItem("在归档中隐藏") != nullptr; }));
        w.screenshot("pelmora-app-menu");
        w.click(w.menuItem("在归档中隐藏"));
        QVERIFY(w.store->settings().mutedBundleIDs.count("org.kde.kmail2") == 1);
        // The row fades to its muted look, so the opacity is waited for. It must stay in the
        // sidebar, or there would be no row left from which to unmute the application.
        QVERIFY(testsupport::waitUntil([&] { return kmail->opacity() < 0.6; }));
        QVERIFY(w.visible("appRow:org.kde.kmail2"));
        // Selected, a muted application is drawn at full opacity.
        w.click(kmail);
        QCOMPARE(kmail->opacity(), 1.0);

        w.click(kmail, Qt::RightButton);
        QVERIFY(testsupport::waitUntil([&] { return w.menuItem("复制 Bundle ID") != nullptr; }));
        w.click(w.menuItem("复制 Bundle ID"));
        QCOMPARE(w.world.clipboard.content, std::string("org.kde.kmail2"));
        QCOMPARE(w.store->toastMessageValue().toString(), QStringLiteral("已复制 Bundle ID"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void exportMenuCountsFollowTheFilters() {
        Window w(morning());
        w.click("exportButton");
        QVERIFY(testsupport::waitUntil(
            [&] { return w.menuItem("导出 JSON（当前过滤 7 条）") != nullptr; }));
        QVERIFY(w.menuItem("导出 CSV（当前过滤 7 条）"));
        w.screenshot("pelmora-export-menu");
        // The search changes while the menu is open, so its labels have to follow live: 7 becomes
        // 0 and then 7 again, and the click below looks the item up by its restored text.
        w.store->setSearchText("没有这个");
        QVERIFY(w.menuItem("导出 JSON（当前过滤 0 条）"));
        w.store->setSearchText("");
        w.click(w.menuItem("导出 CSV（当前过滤 7 条）"));
        // The world's save panel only records the proposed name. Nothing is written until the test
        // answers it with close(), which takes the chosen path, or nullopt for a cancelled panel.
        QCOMPARE(w.world.savePanel.proposedName, std::string("pelmora-history.csv"));
        // A failed write shows the system's reason.
        w.world.savePanel.close("/nonexistent-folder/x.csv");
        QVERIFY(w.store->toastIsError());
        QVERIFY(w.store->toastMessageValue().toString().startsWith("导出失败: "));
        // Waits for the end of the animation, with the capsule slid to its place and the toast
        // fully opaque, so that the picture doesn't catch it halfway.
        QVERIFY(testsupport::waitUntil([&] {
            return w.shows(w.store->toastMessageValue().toString()) &&
                   w.item("toastCapsule")->y() < 1 && w.item("toast")->opacity() == 1;
        }));
        QCOMPARE(w.item("toastSymbol")->property("symbol").toString(),
                 QStringLiteral("xmark.octagon.fill"));
        w.screenshot("pelmora-toast-error");
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void theToastComesAndGoes() {
        Window w(morning());
        QVERIFY(!w.visible("toast"));
        w.store->showToast("已复制事件信息", false);
        QVERIFY(testsupport::waitUntil([&] { return w.visible("toast"); }));
        QVERIFY(w.shows("已复制事件信息"));
        QCOMPARE(w.item("toastSymbol")->property("symbol").toString(),
                 QStringLiteral("checkmark.circle.fill"));
        QVERIFY(testsupport::waitUntil(
            [&] { return w.item("toastCapsule")->y() < 1 && w.item("toast")->opacity() == 1; }));
        w.screenshot("pelmora-toast");
        // Moves the world's clock, so the toast's lifetime passes without real waiting and the
        // message is cleared within the call. The fade runs in real time, hence the waitUntil
        // after it.
        w.world.time.advance(std::chrono::milliseconds(2900));
        QVERIFY(w.store->toastMessageValue().isNull());
        QVERIFY(testsupport::waitUntil([&] { return !w.visible("toast"); }));
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void clearingAsksFirst() {
        Window w(morning());
        w.click("exportButton");
        QVERIFY(testsupport::waitUntil([&] { return w.menuItem("清空本地归档…") != nullptr; }));
        w.click(w.menuItem("清空本地归档…"));
        QVERIFY(testsupport::waitUntil([&] { return w.visible("actionButton"); }));
        QVERIFY(w.shows("确定清空本地通知归档？"));
        QVERIFY(w.shows("只删除 Pelmora 自己保存的归档，不影响系统通知中心。"));
        w.screenshot("pelmora-clear-confirmation");
        w.click("cancelButton");
        // The dialog must be gone before the menu is opened again, or the next wait for
        // actionButton could be met by the dialog that is still fading out.
        QVERIFY(testsupport::waitUntil([&] { return !w.visible("actionButton"); }));
        QCOMPARE(w.store->recordCount(), 7);

        w.click("exportButton");
        QVERIFY(testsupport::waitUntil([&] { return w.menuItem("清空本地归档…") != nullptr; }));
        w.click(w.menuItem("清空本地归档…"));
        QVERIFY(testsupport::waitUntil([&] { return w.visible("actionButton"); }));
        w.click("actionButton");
        // The archive is emptied within the click itself; only the dialog's closing takes time.
        QCOMPARE(w.store->recordCount(), 0);
        QVERIFY(testsupport::waitUntil([&] { return !w.visible("actionButton"); }));
        QVERIFY(w.shows("还没有归档到任何通知事件"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void pendingRequestsAreConsumedOnAppearingAndOnChange() {
        // Given while the window was closed: taken when it opens.
        Window w(morning(), {}, {}, [](Window& w) {
            // Both flags are set before any QML exists, so the window can't learn of them from a
            // change signal and has to read them when it appears.
            w.store->setPendingExportRequest(true);
            w.store->setPendingSearchFocusRequest(true);
        });
        QVERIFY2(w.root, qPrintable(w.qml.warningText()));
        QCOMPARE(w.world.savePanel.proposedName, std::string("pelmora-history.json"));
        QVERIFY(!w.store->pendingExportRequest());
        QVERIFY(!w.store->pendingSearchFocusRequest());
        QVERIFY(testsupport::waitUntil([&] { return w.item("searchField")->hasActiveFocus(); }));

        // Given while it is open: taken once.
        w.world.savePanel.close(std::nullopt);
        // Clearing the recorded name makes another panel noticeable, since it would propose the
        // same name again. The old panel is answered first so that the next request starts from a
        // closed one.
        w.world.savePanel.proposedName.clear();
        w.click("chipToday"); // the focus elsewhere
        w.store->setPendingExportRequest(true);
        QCOMPARE(w.world.savePanel.proposedName, std::string("pelmora-history.json"));
        QVERIFY(!w.store->pendingExportRequest());
        w.world.savePanel.close(std::nullopt);
        w.world.savePanel.proposedName.clear();
        // One more frame gives a repeated export the chance to happen. The name staying empty
        // shows that the request was taken once.
        QVERIFY(w.qml.waitForFrame());
        QVERIFY(w.world.savePanel.proposedName.empty());
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void rowTexts_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("MobileSMS") << "com.apple.MobileSMS"
                                   << "经由 iMessage";
        // This agent contains the marks of two rules, and the earlier one decides. An agent that
        // meets no rule keeps its text apart from the prefix, which goes at every place it occurs
        // and not just at the start, as the last row shows.
        QTest::newRow("first rule wins") << "MobileSMS askpermissions"
                                         << "经由 iMessage";
        QTest::newRow("BTM") << "com.apple.BTMNotificationAgent"
                             << "经由通知代理";
        QTest::newRow("askpermissions") << "com.apple.askpermissionsd"
                                        << "系统请求";
        QTest::newRow("prefix removed") << "com.apple.usernoted"
                                        << "usernoted";
        QTest::newRow("every prefix") << "com.apple.a/com.apple.b"
                                      << "a/b";
    }

    void rowTexts() {
        QFETCH(QString, agent);
        QFETCH(QString, shown);
        QCOMPARE(MainWindow::agentDisplay(agent), shown);
    }

    void kindBadges() {
        // These functions are static, so no window is needed. An interaction number of 0 is left
        // out of the text, while 3 is added after the dot.
        QCOMPARE(MainWindow::kindText(false, 0), QStringLiteral("投递"));
        QCOMPARE(MainWindow::kindText(true, 0), QStringLiteral("交互"));
        QCOMPARE(MainWindow::kindText(true, 3), QStringLiteral("交互·3"));
    }

    // Search capsule, chips, export menu and progress indicator, leading to trailing, with
    // nothing pushing the export menu to the window's edge.
    void toolbarRunsSearchChipsExportProgress() {
        Window w(morning());
        QVERIFY2(w.root, qPrintable(w.qml.warningText()));
        w.store->toggleMute("org.kde.kmail2"); // the third chip shows
        QQuickItem* progress = w.item("pollProgress");
        progress->setProperty("visible", true); // as during a slow poll
        QVERIFY(w.qml.waitForFrame());
        QStringList order{"searchCapsule", "chipAll",      "chipToday",
                          "chipMuted",     "exportButton", "pollProgress"};
        QQuickItem* toolbar = w.item("toolbar");
        // Starting at -1 lets the first item begin at 0 and skips its gap check, as it has no
        // neighbour before it.
        double lastEnd = -1;
        for (const QString& name : order) {
            QQuickItem* item = w.item(name);
            QVERIFY2(w.visible(name), qPrintable(name));
            // Each box is expressed in the toolbar's coordinates because the items may sit in
            // different parents. Comparing each left edge with the last right edge proves the
            // order and the absence of overlap; the limit then lets a gap of 10 pass and one of 11
            // fail.
            const QRectF box =
                item->mapRectToItem(toolbar, QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(box.left() > lastEnd, qPrintable(name));
            // Neighbours are the row's spacing apart: no gap grows between them.
            if (lastEnd >= 0)
                QVERIFY2(box.left() - lastEnd <= 10.5, qPrintable(name));
            lastEnd = box.right();
        }
        // The detail area has room to spare after the row, and it stays empty.
        QQuickItem* detail = toolbar->parentItem();
        const double rowEnd = toolbar->mapToItem(detail, QPointF(lastEnd, 0)).x();
        // The row has to end more than 62 units before the detail area's right edge. An export
        // menu pushed to that edge by a stretching spacer would fail here.
        QVERIFY(rowEnd < detail->width() - 22 - 40);
        w.screenshot("pelmora-toolbar");
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    // The kind badge's text is drawn in its tint, on the glass tinted with it, no border.
    void kindBadgeTextIsItsTint() {
        Window w(morning());
        QVERIFY2(w.root, qPrintable(w.qml.warningText()));
        QVERIFY(w.qml.waitForFrame());
        const auto badges = findItems(w.item("recordList"), [](QQuickItem* i) {
            return i->objectName() == QLatin1String("kindBadge") && i->isVisible();
        });
        QVERIFY(badges.size() >= 2);
        const QImage shot = w.qml.grab();
        // The grabbed image is measured in device pixels and the items in logical ones. With a
        // ratio of 2, scene point (100, 50) is image pixel (200, 100), so reading a pixel without
        // the factor would hit the wrong place.
        const qreal dpr = shot.devicePixelRatio();
        QSet<QString> tints;
        for (QQuickItem* badge : badges) {
            QQuickItem* text = findByObjectName(badge, "kindText");
            const bool interaction = text->property("text").toString().startsWith("交互");
            const QColor tint(interaction ? "#9e73fa" : "#2ec2fa");
            QCOMPARE(text->property("color").value<QColor>(), tint);
            QCOMPARE(badge->property("border").value<QObject*>()->property("width").toDouble(),
                     0.0);
            const QColor wash =
                findByObjectName(badge, "kindTint")->property("color").value<QColor>();
            // rgb() leaves the alpha out, so the wash must be the same colour as the text. Its
            // alpha is compared as a rounded percentage because a colour stores it with limited
            // precision, and 0.3 need not come back exactly.
            QCOMPARE(wash.rgb(), tint.rgb());
            QCOMPARE(qRound(wash.alphaF() * 100), 30);
            // The colour checks above run for every badge, but the contrast is logged once per
            // tint. The set also serves the check at the end: two entries mean that both a
            // delivered and an interacted badge were seen.
            if (tints.contains(tint.name()))
                continue;
            tints << tint.name();
            // The contrast of the text on the pill as drawn: the pill's colour beside the
            // text, against the tint.
            const QPointF inside = badge->mapToScene(QPointF(3, badge->height() / 2));
            const QColor pill = shot.pixelColor((inside * dpr).toPoint());
            // Relative luminance as WCAG defines it: each sRGB channel is made linear and then
            // weighted, giving 0 for black and 1 for white.
            const auto luminance = [](const QColor& c) {
                const auto channel = [](double v) {
                    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                };
                return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                       0.0722 * channel(c.blueF());
            };
            // With 0.05 added to both, the larger over the smaller runs from 1 for equal colours
            // to 1.05 / 0.05 = 21 for black on white. The ratio goes to the log for a person to
            // read and is not asserted.
            const double a = luminance(tint) + 0.05;
            const double b = luminance(pill) + 0.05;
            qInfo("kind badge %s: text %s on pill %s, contrast %.2f:1",
                  qPrintable(text->property("text").toString()), qPrintable(tint.name()),
                  qPrintable(pill.name()), std::max(a, b) / std::min(a, b));
        }
        QCOMPARE(tints.size(), 2);
        w.screenshot("pelmora-badges");
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void rowsKeepTheirLineWhateverTheText() {
        const std::string rtl = "\xE2\x80\x8F"
                                "مرحبا";
        std::string huge;
        // Each of the thousand rounds adds a line break and an emoji besides plain length, so a
        // name that wrapped or kept its breaks would show more than one line.
        for (int i = 0; i < 1000; ++i)
            huge += "长文本😀\n换行 ";
        // The plain record serves as the measure for the other two. The odd texts stand in the
        // bundle ID, the name and the agent, so each of these places could stretch a row.
        Window w({record("d|a", "com.example.plain", "Plain", local(2023, 11, 15, 9)),
                  record("d|b", "com.example.odd", huge + rtl, local(2023, 11, 15, 8), rtl + huge),
                  record("d|c", "com.example.rtl", rtl + "\nسطر", local(2023, 11, 15, 7))});
        QVERIFY2(w.root, qPrintable(w.qml.warningText()));
        QVERIFY(w.qml.waitForFrame());
        const auto rows = findItems(w.item("recordList"), [](QQuickItem* i) {
            return i->property("displayName").isValid() && i->property("timeOfDay").isValid();
        });
        QCOMPARE(rows.size(), 3);
        for (QQuickItem* row : rows) {
            QCOMPARE(row->height(), rows.first()->height());
            QQuickItem* name = findByObjectName(row, "displayName");
            QCOMPARE(name->property("lineCount").toInt(), 1);
            // The name starts at the leading edge, also for right-to-left text.
            QVERIFY(name->property("contentWidth").toDouble() <= name->width() + 1);
        }
        w.screenshot("pelmora-odd-texts");
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void theCopyButtonShowsWhileHovering() {
        Window w(morning());
        QVERIFY(w.qml.waitForFrame());
        const auto rows = findItems(w.item("recordList"), [](QQuickItem* i) {
            return i->property("id").toString() == QStringLiteral("d|1") &&
                   i->property("timeOfDay").isValid();
        });
        QCOMPARE(rows.size(), 1);
        QQuickItem* row = rows.first();
        QQuickItem* copy = findByObjectName(row, "copyButton");
        QCOMPARE(copy->opacity(), 0.0);
        // Being transparent is not enough, since an invisible item with opacity 0 would still take
        // clicks; the button must be disabled as well until the pointer is over the row.
        QVERIFY(!copy->isEnabled());
        const qreal height = row->height();
        const QPoint inside = row->mapToScene(QPointF(row->width() / 2, 10)).toPoint();
        QTest::mouseMove(w.window(), inside);
        QVERIFY(testsupport::waitUntil([&] { return copy->opacity() == 1 && copy->isEnabled(); }));
        // The row has the same height with the button shown, so the list does not jump under the
        // pointer.
        QCOMPARE(row->height(), height);
        w.screenshot("pelmora-row-hover");
        w.click(copy);
        QCOMPARE(w.world.clipboard.content, std::string("信息\ncom.apple.MobileSMS"));
        // Moves the pointer to the window's corner, off the row, which must fade the button out
        // again.
        QTest::mouseMove(w.window(), QPoint(5, 5));
        QVERIFY(testsupport::waitUntil([&] { return copy->opacity() == 0; }));
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void settingsPopoverWritesTheSettings() {
        Window w(morning());
        QVERIFY(!w.visible("intervalSlider"));
        w.click("settingsButton");
        QVERIFY(testsupport::waitUntil([&] { return w.visible("intervalSlider"); }));
        QCOMPARE(w.item("intervalText")->property("text").toString(), QStringLiteral("3 秒"));
        QVERIFY(!w.visible("mutedSection"));
        QQuickItem* slider = w.item("intervalSlider");
        QCOMPARE(slider->property("from").toDouble(), 1.5);
        QCOMPARE(slider->property("to").toDouble(), 15.0);
        QCOMPARE(slider->property("stepSize").toDouble(), 0.5);
        w.store->setPollIntervalSeconds(2.5);
        // The label shows whole seconds, while the store keeps 2.5: the next key press adds one
        // step of 0.5 and gives exactly 3.0.
        QCOMPARE(w.item("intervalText")->property("text").toString(), QStringLiteral("2 秒"));
        // Keys move the slider by its step, and it stops at its ends.
        slider->forceActiveFocus();
        QTest::keyClick(w.window(), Qt::Key_Right);
        QCOMPARE(w.store->pollIntervalSeconds(), 3.0);
        // Five steps down from 3.0 would reach 0.5. The slider arrives at its lower end of 1.5
        // after three, and the other two presses must change nothing.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(w.window(), Qt::Key_Left);
        QCOMPARE(w.store->pollIntervalSeconds(), 1.5);

        w.click("defaultTodayOnlySwitch");
        QVERIFY(w.store->defaultTodayOnly());
        w.store->toggleMute("org.kde.kmail2");
        w.store->toggleMute("org.mozilla.firefox");
        QVERIFY(w.visible("mutedSection"));
        QVERIFY(w.shows("归档已隐藏 2 个 App"));
        w.screenshot("pelmora-settings");
        w.click("unmuteAllButton");
        QVERIFY(w.store->settings().mutedBundleIDs.empty());
        QVERIFY(!w.visible("mutedSection"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void systemSheetListsSearchesAndSwitches() {
        Sim::Config settings;
        for (const char* name : {"Mail", "信息", "Éclair", "日历"})
            settings.apps.push_back({.name = name});
        Window w(morning(), {}, settings);
        w.click("systemNotificationsButton");
        QVERIFY(testsupport::waitUntil([&] { return w.visible("doneButton"); }));
        // A guarded pointer, as the sheet is deleted after it closes; it then turns null by
        // itself, which the end of the test waits for.
        QPointer<pelmora::SystemNotificationSheet> sheet = w.controller->systemSheet();
        QVERIFY(sheet);
        // The list is read in the background, so both conditions are needed: rows may be missing
        // while the read runs, and an idle control alone doesn't show that all four arrived.
        QVERIFY(testsupport::waitUntil(
            [&] { return !sheet->control()->busy() && sheet->rows()->rowCount() == 4; }));
        QVERIFY(w.visible("trustedContent"));
        QVERIFY(!w.visible("permissionCard"));
        QVERIFY(!w.visible("ambiguousNote"));
        // No application is selected yet, so there is nothing to switch.
        QVERIFY(!w.item("disableButton")->isEnabled());
        QVERIFY(!w.visible("dndDetails"));
        w.screenshot("pelmora-system-sheet");

        // The standard containment: case and diacritics ignored.
        w.click("sheetSearch");
        // Typed in capitals and without the accent, the text still finds "Éclair" and leaves out
        // the other three.
        typeText(w.window(), "ECL");
        QCOMPARE(sheet->rows()->rowCount(), 1);
        w.click(w.item(QStringLiteral("catalogRow:Éclair")));
        QCOMPARE(sheet->selected(), QStringLiteral("Éclair"));
        QVERIFY(w.item("disableButton")->isEnabled());
        // A search that hides the selected row disables both buttons, and one that
        // matches nothing shows the empty state.
        typeText(w.window(), "zz");
        QVERIFY(!w.item("disableButton")->isEnabled());
        QVERIFY(!w.item("enableButton")->isEnabled());
        QVERIFY(w.visible("sheetEmptyState"));
        QVERIFY(w.shows("暂无匹配应用"));
        sheet->setSearch("");
        QVERIFY(w.item("disableButton")->isEnabled());
        w.click("disableButton");
        // The switch works through the simulated application in the background, so it gets a
        // longer limit than the usual wait. The result is then read from that application itself
        // and not from the sheet.
        QVERIFY(testsupport::waitUntil([&] { return !sheet->control()->busy(); },
                                       std::chrono::seconds(20)));
        QCOMPARE(w.settingsApp->enabled("Éclair"), std::optional<bool>(false));
        QVERIFY(w.visible("sheetStatus"));
        QCOMPARE(w.item("sheetStatus")->property("symbol").toString(),
                 QStringLiteral("checkmark.circle"));
        // Selection survives the list's re-read.
        QCOMPARE(sheet->selected(), QStringLiteral("Éclair"));
        w.click("dndDisclosure");
        QVERIFY(w.visible("dndDetails"));
        w.screenshot("pelmora-system-sheet-switched");

        // "完成" closes it, and the next showing starts afresh.
        w.click("doneButton");
        QVERIFY(testsupport::waitUntil([&] { return !w.visible("doneButton"); }));
        // The controller lets go of the sheet on closing, while the object itself may live a
        // little longer; that is why its deletion is waited for separately.
        QVERIFY(!w.controller->systemSheet());
        // The closed sheet's state is discarded.
        QVERIFY(testsupport::waitUntil([&] { return sheet.isNull(); }));
        w.click("systemNotificationsButton");
        QVERIFY(testsupport::waitUntil([&] { return w.visible("doneButton"); }));
        QVERIFY(w.controller->systemSheet());
        QCOMPARE(w.controller->systemSheet()->search(), QString());
        QCOMPARE(w.controller->systemSheet()->selected(), QString());
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void systemSheetWithoutTheGrantAsksForIt() {
        Sim::Config settings;
        settings.trusted = false;
        settings.apps.push_back({.name = "Mail"});
        Window w(morning(), {}, settings);
        w.click("systemNotificationsButton");
        QVERIFY(testsupport::waitUntil([&] { return w.visible("permissionCard"); }));
        QVERIFY(!w.visible("trustedContent"));
        QVERIFY(!w.visible("sheetSearch"));
        QVERIFY(w.shows("需要辅助功能权限"));
        // No refresh is attempted without the grant.
        QVERIFY(w.settingsApp->queryTimes().empty());
        w.screenshot("pelmora-system-sheet-untrusted");
        w.settingsApp->setTrusted(true);
        w.click("recheckTrustButton");
        // The sheet is read only after trustedContent is visible. A single row proves that the
        // recheck also started the read that was held back before.
        QVERIFY(testsupport::waitUntil([&] {
            return w.visible("trustedContent") &&
                   w.controller->systemSheet()->rows()->rowCount() == 1;
        }));
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }

    void systemSheetWhileBusyAndEscape() {
        Sim::Config settings;
        settings.apps.push_back({.name = "Mail"});
        // The settings application starts late: the first read waits for it.
        settings.processes = {};
        settings.startsAfter = 2.0;
        Window w(morning(), {}, settings);
        // The mutex works as a latch. The test thread holds it, so the background read stops
        // inside its first sleep and the busy state lasts as long as the checks need. The hook has
        // to run on another thread, because a std::mutex can't be locked twice by the same one.
        std::mutex gate;
        gate.lock();
        // Installed before the sheet opens, so the first sleep can't slip past it. Later sleeps
        // have a higher index and pass freely.
        w.settingsApp->onSleep([&gate](int index) {
            if (index == 0) {
                gate.lock();
                gate.unlock();
            }
        });
        w.click("systemNotificationsButton");
        QVERIFY(testsupport::waitUntil([&] { return w.visible("trustedContent"); }));
        pelmora::SystemNotificationSheet* sheet = w.controller->systemSheet();
        QVERIFY(sheet->control()->busy());
        QVERIFY(w.visible("sheetBusy"));
        // No rows have arrived yet, but that must not be reported as an empty result while the
        // read is still going.
        QVERIFY(!w.visible("sheetEmptyState"));
        QVERIFY(!w.item("sheetRefresh")->isEnabled());
        w.screenshot("pelmora-system-sheet-busy");
        // Escape closes the sheet while the read goes on.
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QVERIFY(testsupport::waitUntil([&] { return !w.visible("doneButton"); }));
        QVERIFY(!w.controller->systemSheet());
        // Lets the held sleep return so that the read can finish after its sheet has closed.
        // Without it the background work would stay blocked for good.
        gate.unlock();
        KESTRUM_VERIFY_NO_QML_WARNINGS(w.qml);
    }
};

KESTRUM_QML_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
