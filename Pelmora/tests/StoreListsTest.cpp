// SPDX-License-Identifier: GPL-3.0-or-later
// The store's derived lists and counters: always those of the rules over the present
// state, published by rows (never by a reset), and right at midnight without a poll.

#include "StoreWorld.h"
#include "notification-core/tests/StreamFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace pelmora;
using namespace storeworld;

namespace {

std::vector<NotificationRecord> manyEvents(int first, int count, Timestamp newest) {
    std::vector<NotificationRecord> out;
    for (int i = first; i < first + count; ++i)
        out.push_back(event("d|" + std::to_string(i), "com.app" + std::to_string(i % 7),
                            newest - minutes(37) * (first + count - 1 - i)));
    return out;
}

// The store's lists are exactly the rules applied to its records and filter members.
void expectConsistent(const NotifyStore& store, const World& w) {
    const auto records = store.records().toVector();
    const Timestamp today = w.locale.startOfDay(w.time.now());
    const auto expected = filteredRecords(records, store.filter(), store.settings(), today);
    ASSERT_EQ(store.filteredRecords(), expected);
    EXPECT_EQ(store.groupedFiltered(), groupedFiltered(expected, w.locale));
    const auto* model = store.filteredRecordsModel();
    const auto groups = groupedFiltered(expected, w.locale);
    int row = 0;
    for (const auto& g : groups) {
        for (std::size_t k = 0; k < g.items.size(); ++k, ++row) {
            EXPECT_EQ(model->data(model->index(row, 0), RecordListModel::DayRole)
                          .toString()
                          .toStdString(),
                      g.day);
            EXPECT_EQ(model->data(model->index(row, 0), RecordListModel::DayCountRole).toInt(),
                      int(g.items.size()));
        }
        // What a day's header shows.
        EXPECT_EQ(store.filteredRecordList()->dayCount(QString::fromStdString(g.day)),
                  int(g.items.size()))
            << g.day;
    }
    if (groups.empty() && !records.empty()) {
        EXPECT_EQ(store.filteredRecordList()->dayCount(
                      QString::fromStdString(groupedFiltered(records, w.locale).front().day)),
                  0);
    }
    auto names = [&](const std::string& b) {
        return const_cast<NotifyStore&>(store).displayName(b);
    };
    EXPECT_EQ(store.appStats(), appStats(records, today, w.locale, names));
    EXPECT_EQ(store.counters(), countRecords(records, store.settings(), today));
    EXPECT_EQ(store.recordCount(), int(records.size()));
    EXPECT_EQ(store.filteredCount(), int(expected.size()));
    const auto* recent = store.recentRecordsModel();
    ASSERT_EQ(recent->rowCount(), int(std::min<std::size_t>(8, records.size())));
    for (int i = 0; i < recent->rowCount(); ++i)
        EXPECT_EQ(
            recent->data(recent->index(i, 0), RecordListModel::IdRole).toString().toStdString(),
            records[std::size_t(i)].id);
}

} // namespace

TEST(StoreLists, APollOfTwentyInsertsTwentyRows) {
    World w;
    w.events.streams.events = manyEvents(0, 100, local(2023, 11, 15, 9));
    auto store = w.makeStore();
    store->pollOnce();
    ASSERT_EQ(store->filteredCount(), 100);

    ModelLog filtered(store->filteredRecordsModel());
    ModelLog stats(store->appStatsModel());
    QSignalSpy count(store.get(), &NotifyStore::filteredCountChanged);
    w.time.advance(minutes(30));
    auto more = manyEvents(100, 20, local(2023, 11, 15, 10, 20));
    w.events.streams.events.insert(w.events.streams.events.end(), more.begin(), more.end());
    store->pollOnce();
    EXPECT_EQ(filtered.inserted, 20);
    EXPECT_EQ(filtered.removed, 0);
    EXPECT_EQ(filtered.resets + filtered.layouts, 0);
    EXPECT_EQ(stats.resets + stats.layouts, 0);
    EXPECT_EQ(count.count(), 1);
    expectConsistent(*store, w);

    // The same streams again: nothing moves at all.
    ModelLog again(store->filteredRecordsModel());
    store->pollOnce();
    EXPECT_EQ(again.inserted + again.removed + again.changed + again.resets, 0);
}

TEST(StoreLists, FilterChangesMoveOnlyTheRowsTheyMust) {
    // Twenty rows over seven applications: the rows of one application are a few
    // ranges, moved one by one.
    World w;
    w.events.streams.events = manyEvents(0, 20, local(2023, 11, 15, 9));
    auto store = w.makeStore();
    store->pollOnce();
    ModelLog log(store->filteredRecordsModel());
    ModelMirror view(store->filteredRecordsModel());

    store->setSearchText("APP3");
    const int shown = store->filteredCount();
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(log.removed, 20 - shown);
    EXPECT_EQ(log.inserted, 0);
    EXPECT_TRUE(view.current());
    expectConsistent(*store, w);

    store->setSearchText("  app3 \n"); // the same query: nothing to do
    EXPECT_EQ(log.removed, 20 - shown);

    store->setSelectedBundleID("com.app3");
    store->setSearchText("");
    EXPECT_EQ(log.removed, 20 - shown); // the same rows either way
    expectConsistent(*store, w);
    store->setSelectedBundleID(std::nullopt);
    EXPECT_EQ(store->filteredCount(), 20);
    EXPECT_EQ(log.inserted, log.removed);
    EXPECT_EQ(log.resets + log.layouts, 0);
    EXPECT_TRUE(view.current());
}

TEST(StoreLists, AFilterThatScattersTheRowsReplacesThemAtOnce) {
    // Three hundred rows over eight days: one application's rows are dozens of ranges.
    // The list says instead that all rows left and the new ones came, and the day
    // counts follow.
    World w;
    w.events.streams.events = manyEvents(0, 300, local(2023, 11, 15, 9));
    auto store = w.makeStore();
    store->pollOnce();
    ModelMirror view(store->filteredRecordsModel());
    QSignalSpy dayCounts(store->filteredRecordList(), &RecordListModel::dayCountsChanged);
    const auto signalsOf = [&](auto&& change) {
        ModelLog log(store->filteredRecordsModel());
        change();
        return std::vector<int>{log.removed, log.inserted, log.resets + log.layouts};
    };

    EXPECT_EQ(signalsOf([&] { store->setSearchText("APP3"); }), (std::vector<int>{300, 43, 0}));
    EXPECT_EQ(store->filteredCount(), 43);
    EXPECT_TRUE(view.current());
    EXPECT_EQ(dayCounts.count(), 1);
    expectConsistent(*store, w);

    // Back to everything: the same two steps the other way.
    EXPECT_EQ(signalsOf([&] { store->setSearchText(""); }), (std::vector<int>{43, 300, 0}));
    EXPECT_TRUE(view.current());
    EXPECT_EQ(dayCounts.count(), 2);
    expectConsistent(*store, w);

    // Nothing passes: the headers have nothing to count.
    store->setSearchText("nothing at all");
    EXPECT_EQ(store->filteredCount(), 0);
    EXPECT_EQ(dayCounts.count(), 3);
    expectConsistent(*store, w);
}

TEST(StoreLists, MidnightTurnsTheListsWithoutAPoll) {
    World w;
    w.time.advance(hours(13) + minutes(59)); // 23:59 on the 15th
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 23, 58)),
                               event("d|2", "com.a", local(2023, 11, 15, 0, 0)),
                               event("u|3", "com.a", local(2023, 11, 15, 1), "", true),
                               event("d|4", "com.a", local(2023, 11, 14, 23, 59, 59))};
    auto store = w.makeStore();
    store->pollOnce();
    store->setTodayOnly(true);
    EXPECT_EQ(store->filteredCount(), 3);
    EXPECT_EQ(store->todayCount(), 2);
    EXPECT_EQ(store->todayInteracted(), 1);
    EXPECT_EQ(store->appStats().at(0).today, 2);

    QSignalSpy today(store.get(), &NotifyStore::todayCountChanged);
    w.time.advance(seconds(59));
    EXPECT_EQ(store->todayCount(), 2);
    w.time.advance(seconds(1)); // 00:00 on the 16th
    EXPECT_EQ(today.count(), 1);
    EXPECT_EQ(store->todayCount(), 0);
    EXPECT_EQ(store->todayInteracted(), 0);
    EXPECT_EQ(store->filteredCount(), 0);
    EXPECT_EQ(store->appStats().at(0).today, 0);
    expectConsistent(*store, w);

    // And again a day later.
    w.events.streams.events.push_back(event("d|5", "com.a", local(2023, 11, 16, 12)));
    w.time.advance(hours(12));
    store->pollOnce();
    EXPECT_EQ(store->todayCount(), 1);
    w.time.advance(hours(12));
    EXPECT_EQ(store->todayCount(), 0);
}

// Another time zone moves today's start: at the next poll the day titles and the times
// of day follow, as the counters do, whatever the filters.
TEST(StoreLists, DayTitlesFollowATimeZoneChange) {
    World w; // 10:00 on the 15th in Shanghai
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9)),
                               event("d|2", "com.a", local(2023, 11, 14, 23))};
    auto store = w.makeStore();
    store->pollOnce();
    const auto* m = store->filteredRecordsModel();
    ASSERT_EQ(column(m, RecordListModel::DayRole),
              (std::vector<std::string>{"2023年11月15日 星期三", "2023年11月14日 星期二"}));
    ASSERT_EQ(store->todayCount(), 1);
    ModelMirror mirror(store->filteredRecordsModel());
    ModelMirror recent(store->recentRecordsModel());

    // UTC+14: both events fall on the 15th there.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "<+14>-14");
    tzset();
    store->pollOnce();
    const auto titles = column(m, RecordListModel::DayRole);
    const auto times = column(m, RecordListModel::TimeOfDayRole);
    const int todayCount = store->todayCount();
    const bool mirrorsCurrent = mirror.current() && recent.current();
    qputenv("TZ", zone);
    tzset();

    EXPECT_EQ(titles, (std::vector<std::string>{"2023年11月15日 星期三", "2023年11月15日 星期三"}));
    EXPECT_EQ(times, (std::vector<std::string>{"15:00", "05:00"}));
    EXPECT_EQ(todayCount, 2);
    EXPECT_TRUE(mirrorsCurrent);
}

TEST(StoreLists, RowRoles) {
    World w;
    w.events.streams.events = {event("d|1", "com.apple.MobileSMS", local(2023, 11, 15, 9, 5)),
                               event("d|2", "org.nameless", local(2023, 11, 14, 18)),
                               event("d|3", "org.nameless", local(2023, 11, 14, 17))};
    auto store = w.makeStore();
    store->pollOnce();
    const auto* m = store->filteredRecordsModel();
    EXPECT_EQ(column(m, RecordListModel::DisplayNameRole),
              (std::vector<std::string>{"信息", "nameless", "nameless"}));
    EXPECT_EQ(column(m, RecordListModel::TimeOfDayRole),
              (std::vector<std::string>{"09:05", "18:00", "17:00"}));
    EXPECT_EQ(column(m, RecordListModel::DayRole),
              (std::vector<std::string>{"2023年11月15日 星期三", "2023年11月14日 星期二",
                                        "2023年11月14日 星期二"}));
    EXPECT_EQ(column(m, RecordListModel::DayCountRole), (std::vector<std::string>{"1", "2", "2"}));
    EXPECT_EQ(
        m->data(m->index(0, 0), RecordListModel::DeliveredAtRole).toDateTime().toSecsSinceEpoch(),
        duration_cast<seconds>(local(2023, 11, 15, 9, 5).time_since_epoch()).count());
    const auto* s = store->appStatsModel();
    EXPECT_EQ(column(s, AppStatsModel::AppNameRole),
              (std::vector<std::string>{"nameless", "信息"}));
    store->toggleMute("org.nameless");
    EXPECT_TRUE(s->data(s->index(0, 0), AppStatsModel::IsMutedRole).toBool());
}

// U+FEFF at the start of a text is a character like any other there, not a byte-order
// mark to drop: names, identifiers and the search text keep it on their way to the views.
TEST(StoreLists, TextBeginningWithUFEFFKeepsIt) {
    const std::string bom = "\xEF\xBB\xBF";
    World w;
    w.entries.add(bom + "org.bom", bom + "Bom App");
    w.events.streams.events = {event("d|1", bom + "org.bom", local(2023, 11, 15, 9)),
                               event("d|2", "org.plain", local(2023, 11, 15, 8))};
    auto store = w.makeStore();
    store->pollOnce();
    const auto* m = store->filteredRecordsModel();
    EXPECT_EQ(column(m, RecordListModel::DisplayNameRole),
              (std::vector<std::string>{bom + "Bom App", "plain"}));
    EXPECT_EQ(column(m, RecordListModel::BundleIDRole),
              (std::vector<std::string>{bom + "org.bom", "org.plain"}));
    const auto* s = store->appStatsModel();
    EXPECT_EQ(column(s, AppStatsModel::AppNameRole),
              (std::vector<std::string>{bom + "Bom App", "plain"}));
    EXPECT_EQ(column(s, AppStatsModel::BundleIDRole),
              (std::vector<std::string>{bom + "org.bom", "org.plain"}));

    const QString query = QChar(0xFEFF) + QStringLiteral("bom");
    store->setSearchText(query);
    EXPECT_EQ(store->searchText(), query);
    EXPECT_EQ(column(m, RecordListModel::IdRole), std::vector<std::string>{"d|1"});
    EXPECT_EQ(store->displayName(QChar(0xFEFF) + QStringLiteral("org.bom")),
              QChar(0xFEFF) + QStringLiteral("Bom App"));
}

TEST(StoreLists, RandomHistoryStaysConsistent) {
    World w;
    auto store = w.makeStore();
    std::mt19937 random(42);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    ModelLog log(store->filteredRecordsModel());
    ModelLog stats(store->appStatsModel());
    ModelMirror filteredView(store->filteredRecordsModel());
    ModelMirror statsView(store->appStatsModel());
    ModelMirror recentView(store->recentRecordsModel());
    // The archive as the plain rules make it: every poll named, fixed and merged whole.
    std::vector<NotificationRecord> reference;
    UUIDMap referenceMap;
    const auto newestFirst = [](std::vector<NotificationRecord> list) {
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.deliveredAt != b.deliveredAt ? a.deliveredAt > b.deliveredAt : a.id < b.id;
        });
        return list;
    };
    const char* searches[] = {"", "app1", "COM.APP2", " ", "nothing"};
    for (int step = 0; step < 150; ++step) {
        switch (pick(8)) {
        case 0:
        case 1: {
            // New events around now, some re-read with another time or name, some of
            // unknown applications that the map may name later.
            for (int i = pick(12); i > 0; --i) {
                const int id = pick(200);
                const bool unknown = id % 7 == 0;
                auto e = event("d|" + std::to_string(id),
                               unknown ? "unknown.app" : "com.app" + std::to_string(id % 5),
                               w.time.now() - minutes(pick(3000)), testworld::uuidFor(id % 10),
                               id % 4 == 0);
                w.events.streams.events.push_back(e);
            }
            if (pick(3) == 0)
                w.events.streams.uuidToBundleID[testworld::uuidFor(pick(10))] =
                    "com.app" + std::to_string(pick(5));
            store->pollOnce();
            auto read = w.events.streams.events;
            for (auto& e : read) {
                e.firstSeenAt = w.time.now();
                if (e.appName.empty() || e.appName == e.bundleID)
                    e.appName = store->displayName(e.bundleID);
            }
            for (const auto& [uuid, bundleID] : w.events.streams.uuidToBundleID)
                referenceMap[uuid] = bundleID;
            for (auto& e : read)
                if (e.bundleID == "unknown.app" && referenceMap.count(e.notificationUUID))
                    e.bundleID = referenceMap.at(e.notificationUUID);
            reference =
                HistoryStore::merge(std::move(reference), std::move(read), NotifyStore::recordCap);
            break;
        }
        case 2:
            store->setSearchText(QString::fromUtf8(searches[pick(5)]));
            break;
        case 3:
            store->setTodayOnly(pick(2) == 0);
            break;
        case 4:
            store->toggleMute(QStringLiteral("com.app%1").arg(pick(5)));
            break;
        case 5:
            store->setShowMuted(pick(2) == 0);
            break;
        case 6:
            w.time.advance(minutes(pick(600)));
            break;
        case 7:
            if (pick(6) == 0) {
                store->clearHistory();
                reference.clear();
            }
            break;
        }
        EXPECT_EQ(newestFirst(store->records().toVector()), newestFirst(reference));
        expectConsistent(*store, w);
        EXPECT_TRUE(filteredView.current());
        EXPECT_TRUE(statsView.current());
        EXPECT_TRUE(recentView.current());
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ(log.resets + log.layouts + stats.resets + stats.layouts, 0);
    EXPECT_GT(log.inserted, 0);
    EXPECT_GT(log.removed, 0);
}

// At the cap every poll cuts the oldest records off: the counters, the statistics (an
// application named after its oldest delivery, one whose last delivery goes) and the
// rows follow the records that came and went, exactly as if made afresh.
TEST(StoreLists, PollsAtTheCapFollowWhatLeavesAndComes) {
    World w;
    const Timestamp newest = w.time.now() - minutes(5);
    auto& events = w.events.streams.events;
    const auto make = [&](int i, Timestamp at) {
        // Five applications; each names itself three ways, so that the oldest delivery
        // left decides the name shown. One rare application at the very bottom.
        const bool rare = i < 3;
        auto e =
            event("d|" + std::to_string(i), rare ? "com.rare" : "com.app" + std::to_string(i % 5),
                  at, "", !rare && i % 4 == 0);
        e.appName = rare ? "Rare" : "App" + std::to_string(i % 5) + "-" + std::to_string(i % 3);
        return e;
    };
    const int total = int(NotifyStore::recordCap);
    for (int i = 0; i < total; ++i)
        events.push_back(make(i, newest - seconds(20) * (total - 1 - i)));
    // Without the model testers of makeStore(), which look at every row after every
    // signal; the mirrors below follow the rows.
    auto store = std::make_unique<NotifyStore>(w.services(), false);
    store->pollOnce();
    ASSERT_EQ(store->recordCount(), total);
    store->setSearchText(QStringLiteral("app2"));
    ModelMirror filteredView(store->filteredRecordsModel());
    ModelMirror statsView(store->appStatsModel());
    ModelLog log(store->filteredRecordsModel());
    expectConsistent(*store, w);

    int next = total;
    for (int round = 0; round < 4; ++round) {
        w.time.advance(seconds(30));
        // New events, and one older record read again under another name (a new form
        // at its place).
        for (int k = 0; k < 2 + round; ++k, ++next)
            events.push_back(make(next, w.time.now() - seconds(10 - k)));
        auto renamed = events[std::size_t(total - 40 - round)];
        renamed.appName = "Renamed";
        events.push_back(renamed);
        store->pollOnce();
        ASSERT_EQ(store->recordCount(), total);
        expectConsistent(*store, w);
        EXPECT_TRUE(filteredView.current());
        EXPECT_TRUE(statsView.current());
        if (::testing::Test::HasFailure())
            return;
    }
    // The rare application's deliveries were all cut off: it has no entry any more.
    for (const auto& s : store->appStats())
        EXPECT_NE(s.bundleID, "com.rare");
    EXPECT_EQ(log.resets + log.layouts, 0);
    EXPECT_GT(log.inserted, 0);
}
