// SPDX-License-Identifier: GPL-3.0-or-later
// The filter, the day groups, the statistics and the counters. The test process runs
// in zh_CN.UTF-8 and Asia/Shanghai (UTC+8, no daylight saving time).

#include "notification-core/DerivedLists.h"
#include "platform/linux/LinuxLocale.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono;

namespace {

// A local time in Shanghai.
Timestamp local(int y, unsigned m, unsigned d, int h = 12, int min = 0, int s = 0, int ms = 0) {
    // Shanghai is UTC+8, so subtracting 8 from the hour gives UTC. It may go negative: local(2023,
    // 11, 15, 0) is 2023-11-14T16:00Z, on the previous UTC day.
    return Timestamp(sys_days(year(y) / month(m) / day(d))) + hours(h - 8) + minutes(min) +
           seconds(s) + milliseconds(ms);
}

NotificationRecord delivery(std::string bundleID, Timestamp at, std::string appName = "",
                            std::string uuid = "", std::string agent = "") {
    // The counter is never reset and is shared by all tests in the process, so ids stay unique
    // even for equal bundle IDs and times. Their numbers depend on what ran before, so
    // expectations must read records[i].id.
    static int serial = 0;
    // bundleID is used twice in this argument list and is therefore not moved: the order of
    // evaluation is unspecified, and the id could be built from an emptied string.
    return NotificationRecord("d|" + bundleID + "|" + std::to_string(++serial), 0, bundleID,
                              std::move(appName), std::move(uuid), std::move(agent),
                              NotificationRecord::Kind::delivered(), at, at);
}

NotificationRecord interaction(std::string bundleID, Timestamp at, std::uint64_t code = 0) {
    auto r = delivery(std::move(bundleID), at);
    // Only the leading 'd' changes; the serial behind it keeps the id unique. The app name stays
    // empty, which matters for searches by name.
    r.id[0] = 'u';
    r.kind = NotificationRecord::Kind::interacted(code);
    return r;
}

// Order is kept, so comparing the result checks the sequence of the records as well as their
// selection.
std::vector<std::string> ids(const std::vector<NotificationRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.id);
    return out;
}

const Timestamp now = local(2023, 11, 15, 10);
const platform::LinuxLocale& locale() {
    static const platform::LinuxLocale l("zh_CN");
    return l;
}
// Worked out by hand and not through startOfDay, so that the first test has an independent value
// to compare with.
const Timestamp todayStart = local(2023, 11, 15, 0);

} // namespace

TEST(DerivedLists, TodayStartsAtLocalMidnight) {
    // 10:00 local is 02:00Z. A midnight taken in UTC would be 08:00 local and fail here.
    EXPECT_EQ(locale().startOfDay(now), todayStart);
}

TEST(DerivedLists, QueryIsTrimmedAndLowerCased) {
    EXPECT_EQ(prepareQuery("  MobileSMS\n"), "mobilesms");
    // Only the ends are trimmed; the space between the two words stays.
    EXPECT_EQ(prepareQuery("\u3000\t信息 ABC\u00a0"),
              "信息 abc"); // ideographic and no-break spaces
    EXPECT_EQ(prepareQuery("   "), "");
    // Lower-casing has to go beyond ASCII: a bytewise conversion would leave the "Ä" as it is.
    EXPECT_EQ(prepareQuery("ÄRGER"), "ärger");
}

TEST(DerivedLists, FilterRules) {
    // The first two bundle IDs differ only in case, which separates the case-folded search from
    // the exact selection. The second record lies exactly on midnight and the third one
    // millisecond before it.
    const std::vector<NotificationRecord> records = {
        delivery("com.apple.MobileSMS", local(2023, 11, 15, 9), "信息",
                 "C0FFEE00-0000-4000-8000-000000000001"),
        delivery("com.apple.mobilesms", local(2023, 11, 15, 0), "Lower"),
        delivery("org.kde.kmail", local(2023, 11, 14, 23, 59, 59, 999), "KMail", "", "kmail-agent"),
        interaction("com.apple.MobileSMS", local(2023, 11, 14, 8)),
        delivery("com.muted.app", local(2023, 11, 15, 8), "Muted"),
    };
    NotifySettings settings;
    settings.mutedBundleIDs = {"com.muted.app"};
    const std::string sms = records[0].id, lower = records[1].id, kmail = records[2].id,
                      tap = records[3].id, muted = records[4].id;

    // The FilterState initializers are positional: query, selected bundle ID, today only, show
    // muted. Reordering those members would silently change the meaning of the two flags.
    struct Case {
        const char* what;
        FilterState state;
        std::vector<std::string> expected;
    };
    // Expected lists follow the input order. "mobilesms" finds three records through their bundle
    // IDs, while "信息" finds only the first, because the interaction from the same application has
    // no app name.
    const Case cases[] = {
        {"no filter hides muted", {}, {sms, lower, kmail, tap}},
        {"show muted", {"", std::nullopt, false, true}, {sms, lower, kmail, tap, muted}},
        {"search trimmed, case-folded",
         {"  MobileSMS\n", std::nullopt, false, false},
         {sms, lower, tap}},
        {"search by UUID part", {"c0ffee00-0000", std::nullopt, false, false}, {sms}},
        {"search by agent", {"KMAIL-AG", std::nullopt, false, false}, {kmail}},
        {"search by app name", {"信息", std::nullopt, false, false}, {sms}},
        {"spaces only", {"   ", std::nullopt, false, false}, {sms, lower, kmail, tap}},
        {"today: 00:00 in, 23:59:59.999 out", {"", std::nullopt, true, false}, {sms, lower}},
        {"selection is exact", {"", "com.apple.MobileSMS", false, false}, {sms, tap}},
        {"selected muted app stays hidden", {"", "com.muted.app", false, false}, {}},
        {"selected muted app with showMuted", {"", "com.muted.app", false, true}, {muted}},
        {"no match", {"nothing-like-this", std::nullopt, false, true}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(filteredRecords(records, c.state, settings, todayStart)), c.expected)
            << c.what;
}

TEST(DerivedLists, DayGroupsCutRunsOfEqualTitles) {
    // "b" at local midnight is still 14 November in UTC, yet it must share the group of "a".
    const std::vector<NotificationRecord> records = {
        delivery("a", local(2023, 11, 15, 9)), delivery("b", local(2023, 11, 15, 0)),
        delivery("c", local(2023, 11, 14, 23, 59, 59, 999)),
        delivery("d", local(2023, 11, 15, 1)), // out of order: a second group of the 15th
    };
    // Only neighbours with the same title are joined, so the days 15, 15, 14, 15 give three groups
    // and not two.
    const auto groups = groupedFiltered(records, locale());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].day, "2023年11月15日 星期三");
    EXPECT_EQ(ids(groups[0].items), (std::vector<std::string>{records[0].id, records[1].id}));
    EXPECT_EQ(groups[1].day, "2023年11月14日 星期二");
    EXPECT_EQ(ids(groups[1].items), (std::vector<std::string>{records[2].id}));
    EXPECT_EQ(groups[2].day, groups[0].day);
    // The id is the day title itself, so groups 0 and 2 have equal ids. Ids are unique only if the
    // records of each day are adjacent in the input.
    EXPECT_EQ(groups[2].id(), "2023年11月15日 星期三");

    EXPECT_TRUE(groupedFiltered({}, locale()).empty());
}

TEST(DerivedLists, DayTitlesMatchTheLocaleAtDayBoundaries) {
    // One object serves every lookup below, so titles kept from earlier calls are used again.
    DayTitles titles(locale());
    // Walk back and forth across several midnights, so that cached days are hit from
    // both sides and in any order.
    std::vector<Timestamp> instants;
    for (int d = 10; d <= 14; ++d)
        for (Timestamp t :
             {local(2023, 11, unsigned(d), 0), local(2023, 11, unsigned(d), 23, 59, 59, 999),
              local(2023, 11, unsigned(d), 12)})
            instants.push_back(t);
    // These two instants are one second apart but differ in day, month and year.
    instants.push_back(local(2023, 12, 31, 23, 59, 59));
    instants.push_back(local(2024, 1, 1, 0));
    // The second pass asks for the same instants in reverse order, when each day has already been
    // looked up once.
    for (int pass = 0; pass < 2; ++pass) {
        for (Timestamp t : instants)
            EXPECT_EQ(titles.title(t), locale().dayTitle(t, dayTitlePattern));
        std::reverse(instants.begin(), instants.end());
    }
}

TEST(DerivedLists, StatisticsAndCounters) {
    std::vector<NotificationRecord> records;
    // "a": 5 deliveries, 2 of them today, and 3 interactions. Its list is newest first,
    // and the name comes from the last delivery walked.
    records.push_back(delivery("com.a", local(2023, 11, 15, 9), "a-newest"));
    records.push_back(interaction("com.a", local(2023, 11, 15, 8), 3));
    // Exactly midnight counts as today; with the 09:00 delivery this makes the 2 in the expected
    // entry.
    records.push_back(delivery("com.a", local(2023, 11, 15, 0), "a-mid"));
    records.push_back(interaction("com.a", local(2023, 11, 14, 22)));
    // One millisecond before midnight: part of the total of 5, but not of today's 2.
    records.push_back(delivery("com.a", local(2023, 11, 14, 23, 59, 59, 999), "a-mid"));
    records.push_back(delivery("com.a", local(2023, 11, 13), "a-mid"));
    records.push_back(interaction("com.a", local(2023, 11, 13)));
    // The last delivery of com.a in the list, so its name "a" wins over "a-newest" and "a-mid".
    records.push_back(delivery("com.a", local(2023, 11, 12), "a"));
    // "B" and "A2" tie on total 4 and sort by name; "a" (total 5) comes first.
    for (int i = 0; i < 4; ++i)
        records.push_back(delivery("com.B", local(2023, 11, 10), "B"));
    for (int i = 0; i < 4; ++i)
        records.push_back(delivery("com.b2", local(2023, 11, 10), "A2"));
    // Interactions only: no entry. Empty name: resolved through displayName.
    records.push_back(interaction("com.only.taps", local(2023, 11, 15, 9)));
    records.push_back(delivery("com.nameless", local(2023, 11, 1)));

    // The callback marks its result, so "name-of-com.nameless" shows that it was called with the
    // bundle ID, and the other names show that a recorded name takes precedence.
    const auto stats = appStats(records, todayStart, locale(),
                                [](const std::string& b) { return "name-of-" + b; });
    // The numbers are total deliveries, deliveries today and interactions. Interactions do not add
    // to the total: com.a has eight events but a total of 5.
    const std::vector<AppNoiseStat> expected = {
        {"com.a", "a", 5, 2, 3},
        {"com.b2", "A2", 4, 0, 0}, // "A2" before "B", whatever the case
        {"com.B", "B", 4, 0, 0},
        {"com.nameless", "name-of-com.nameless", 1, 0, 0},
    };
    EXPECT_EQ(stats, expected);

    NotifySettings settings;
    settings.mutedBundleIDs = {"com.a", "com.only.taps"};
    const auto counters = countRecords(records, settings, todayStart);
    // The 09:00 and 00:00 deliveries of com.a. That application is muted here, so muting does not
    // take records out of the today counters.
    EXPECT_EQ(counters.todayCount, 2);      // deliveries only
    EXPECT_EQ(counters.todayInteracted, 2); // com.a at 08:00 and com.only.taps
    // Eight events of com.a plus one of com.only.taps; older days count too.
    EXPECT_EQ(counters.mutedCount, 9);      // every event of the muted applications
}

TEST(DerivedLists, EqualTotalsSortByLocalizedCaseInsensitiveName) {
    // A bytewise comparison would put "B" before "a". "c" comes last by name but leads with its
    // total of 9, so the total is compared first.
    std::vector<AppNoiseStat> stats = {
        {"1", "B", 4, 0, 0}, {"2", "a", 4, 0, 0}, {"3", "c", 9, 0, 0}};
    sortAppStats(stats, locale());
    EXPECT_EQ(stats[0].appName, "c");
    EXPECT_EQ(stats[1].appName, "a");
    EXPECT_EQ(stats[2].appName, "B");
}
