// SPDX-License-Identifier: GPL-3.0-or-later
// How each application interrupts, on generated archives, against a count made record
// by record with the locale's own day and date of each record; and the edges a
// generated archive rarely hits (the window's first instant, tomorrow, interactions
// without deliveries, the never-viewed threshold).
#include "notification-core/InterruptionStats.h"

#include "platform/linux/LinuxLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>

namespace {

using namespace std::chrono_literals;
using pelmora::NotificationRecord;
using pelmora::Timestamp;

// One locale, built on first use. The tested code and the count both ask it for dates and day
// starts, so they agree on where a day begins.
const platform::LinuxLocale& locale() {
    static const platform::LinuxLocale l("zh_CN");
    return l;
}

// Code 0 makes a delivery, any other value an interaction with that code. The id is the same for
// all records, since the figures are grouped by bundleID.
NotificationRecord record(const std::string& app, Timestamp at, std::uint64_t code = 0) {
    NotificationRecord r("x", 0, app, app, {}, {},
                         code == 0 ? NotificationRecord::Kind::delivered()
                                   : NotificationRecord::Kind::interacted(code),
                         at, at);
    return r;
}

// `count` records over the last 40 days of `now`, across 12 applications (the last two
// never clicked), a third of them interactions.
std::vector<NotificationRecord> generated(Timestamp now, std::size_t count, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<NotificationRecord> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int app = int(random() % 12);
        const auto ago = std::chrono::seconds(random() % (40 * 86400));
        std::uint64_t code = 0;
        // Codes 1 and 3 count as acted on and 2 as dismissed. Applications 10 and 11 get nothing
        // but 2, so they collect deliveries and dismissals without one record acted on.
        if (random() % 3 == 0)
            code = app >= 10 ? 2 : 1 + random() % 3;
        records.push_back(record("org.example.App" + std::to_string(app), now - ago, code));
    }
    return records;
}

// The figures counted the plain way: each record's own local date and start of day.
pelmora::InterruptionStats counted(const std::vector<NotificationRecord>& records, Timestamp now) {
    const auto daysBefore = [&](Timestamp t) {
        // Whole local days between t's date and today's, by walking back from today.
        const auto date = locale().localDate(t);
        Timestamp day = locale().startOfDay(now);
        for (int back = 0; back < 40; ++back) {
            // Noon lies within the local day even if a clock change makes it an hour shorter or
            // longer.
            if (locale().localDate(day + 12h) == date)
                return back;
            // Half a day before a day's start is in the middle of the day before, and startOfDay
            // goes from there to its beginning. Stepping back 24 hours could miss it around a
            // clock change.
            day = locale().startOfDay(day - 12h);
        }
        // No day from today back to 39 days ago matched, so the time is older than that or after
        // today. The caller compares the number with statsDays to leave such records out.
        return 99;
    };
    pelmora::InterruptionStats stats;
    std::map<std::string, pelmora::AppInterruption> apps;
    std::map<std::string, std::array<std::int64_t, 24>> hours;
    for (const auto& r : records) {
        const int back = daysBefore(r.deliveredAt);
        if (back >= pelmora::statsDays)
            continue;
        // An entry is made for interactions too, so an application may be here without a delivery;
        // the loop after the counting leaves those out.
        auto& app = apps[r.bundleID];
        app.bundleID = r.bundleID;
        if (app.appName.empty())
            app.appName = r.appName;
        const auto code = r.kind.actionCode;
        if (r.kind.isInteraction()) {
            // The month takes all that passed the check above, the week just today and the six
            // days before it (back 0 to 6). A null pointer stands for a week that doesn't apply.
            for (auto* window : {&app.month, back < 7 ? &app.week : nullptr})
                if (window) {
                    window->acted += code == 1 || code == 3;
                    window->dismissed += code == 2;
                }
            // Interactions stop here: deliveries, days, hours and the heat table count deliveries
            // alone.
            continue;
        }
        ++app.month.deliveries;
        app.week.deliveries += back < 7;
        // The last element is today (back 0) and the first is the oldest day in the window.
        ++app.daily[pelmora::statsDays - 1 - back];
        // Whole hours since local midnight: a delivery at today + 2h gives 2.
        const int hour = int((r.deliveredAt - locale().startOfDay(r.deliveredAt)) / 1h);
        ++hours[r.bundleID][hour];
        const auto date = locale().localDate(r.deliveredAt);
        // The local date is treated as a calendar date without a zone, just to find its weekday.
        // iso_encoding gives 1 for Monday to 7 for Sunday, so row 0 is Monday.
        const std::chrono::year_month_day ymd{std::chrono::year(date.year),
                                              std::chrono::month(unsigned(date.month)),
                                              std::chrono::day(unsigned(date.day))};
        ++stats.heat[std::chrono::weekday(std::chrono::sys_days(ymd)).iso_encoding() - 1][hour];
    }
    for (auto& [id, app] : apps) {
        if (app.month.deliveries == 0)
            continue;
        const auto& h = hours[id];
        // max_element returns the first of equal maxima, so a tie goes to the earlier hour.
        app.busiestHour = int(std::max_element(h.begin(), h.end()) - h.begin());
        stats.apps.push_back(app);
    }
    // The applications arrive in order of bundleID, as the map holds them, and a stable sort keeps
    // that order among equal delivery counts. The comparison needs one fixed order for ties.
    std::stable_sort(stats.apps.begin(), stats.apps.end(), [](const auto& a, const auto& b) {
        return a.month.deliveries > b.month.deliveries;
    });
    for (const auto& app : stats.apps)
        if (app.month.deliveries >= pelmora::neverViewedMinimum && app.month.acted == 0)
            stats.neverViewed.push_back(app.bundleID);
    return stats;
}

TEST(InterruptionStats, MatchTheRecordByRecordCountOnGeneratedArchives) {
    // The half second keeps the record times off whole seconds.
    const Timestamp now = pelmora::timestampFromUnixSeconds(1'765'000'000.5);
    for (const unsigned seed : {1u, 2u, 3u}) {
        const auto records = generated(now, 3000, seed);
        const auto stats = pelmora::interruptionStats(records, now, locale());
        EXPECT_EQ(stats, counted(records, now)) << "seed " << seed;
        // The overload for shared records must give the same figures as the one for plain records.
        std::vector<pelmora::RecordRef> shared;
        for (const auto& r : records)
            shared.push_back(std::make_shared<const pelmora::IndexedRecord>(r));
        EXPECT_EQ(pelmora::interruptionStats(shared, now, locale()), stats) << "seed " << seed;
        // These are App10 and App11, whose interactions are all dismissals. The check guards the
        // generator: without them the neverViewed rule would be compared on empty lists.
        ASSERT_EQ(stats.neverViewed.size(), 2u) << "seed " << seed;
        // A counted delivery adds one to one heat cell and one to its application's month, so the
        // two sums must agree. An application left out for having no deliveries has none in the
        // table either.
        std::int64_t heat = 0, deliveries = 0;
        for (const auto& row : stats.heat)
            for (const auto cell : row)
                heat += cell;
        for (const auto& app : stats.apps) {
            deliveries += app.month.deliveries;
            EXPECT_LE(app.month.actedShare(), 1.0);
        }
        EXPECT_EQ(heat, deliveries);
    }
}

TEST(InterruptionStats, TheWindowsEdgesAndTheThreshold) {
    const Timestamp now = pelmora::timestampFromUnixSeconds(1'765'000'000);
    const Timestamp today = locale().startOfDay(now);
    Timestamp first = today;
    // statsDays - 1 steps back from today, because today is itself one of the window's days.
    for (int d = 0; d < pelmora::statsDays - 1; ++d)
        first = locale().startOfDay(first - 12h);
    std::vector<NotificationRecord> records{
        record("org.example.Edge", first),          // the window's first instant: in
        record("org.example.Edge", first - 1s),     // a second before: out
        record("org.example.Edge", today + 23h),    // later today: in
        record("org.example.Edge", today + 24h),    // tomorrow: out
        record("org.example.Ghost", now, 1),        // an interaction without a delivery
        record("org.example.Edge", today + 1h, 2),  // dismissed
        record("org.example.Edge", first + 1h, 3)}; // acted on, outside the week
    // Exactly the minimum, so the threshold includes its own value.
    for (int i = 0; i < pelmora::neverViewedMinimum; ++i)
        records.push_back(record("org.example.Loud", today + 2h));
    records.push_back(record("org.example.Quiet", today + 2h));
    records.push_back(record("org.example.Quiet", today + 3h));

    const auto stats = pelmora::interruptionStats(records, now, locale());
    // Loud, Edge and Quiet. Ghost has an interaction but no delivery, so it is not listed.
    ASSERT_EQ(stats.apps.size(), 3u);
    EXPECT_EQ(stats.apps[0].bundleID, "org.example.Loud");
    EXPECT_EQ(stats.apps[0].busiestHour, 2);
    const auto& edge = stats.apps[1];
    EXPECT_EQ(edge.bundleID, "org.example.Edge");
    // Deliveries, acted on, dismissed. The month has the deliveries at first and at today + 23h,
    // one acted on at first + 1h and one dismissed today. The week loses the two from the first
    // day, which leaves 1, 0, 1.
    EXPECT_EQ(edge.month, (pelmora::AppWindowFigures{2, 1, 1}));
    EXPECT_EQ(edge.week, (pelmora::AppWindowFigures{1, 0, 1}));
    // The window's first instant falls in the first daily cell and later today in the last; one
    // slot off at either end would show here.
    EXPECT_EQ(edge.daily.front(), 1);
    EXPECT_EQ(edge.daily.back(), 1);
    EXPECT_DOUBLE_EQ(edge.week.dismissedShare(), 1.0);
    EXPECT_EQ(stats.apps[2].busiestHour, 2); // two hours with one each: the earlier
    // Quiet was not acted on either, but its two deliveries are below the minimum. Edge has one
    // record acted on.
    EXPECT_EQ(stats.neverViewed, std::vector<std::string>{"org.example.Loud"});
    // No records at all must give the default figures, with no applications and an all-zero heat
    // table.
    EXPECT_EQ(pelmora::interruptionStats(std::vector<NotificationRecord>{}, now, locale()),
              pelmora::InterruptionStats{});
}

} // namespace
