// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/InterruptionStats.h"

#include "notification-core/TextHash.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// Turns notification records into figures per application for the last 30 local days, and counts
// the deliveries between two times. Both interruptionStats overloads pass a size and an accessor
// to statsOf, which lays out the day starts, tallies the records in one pass and then ranks the
// applications; missedBetween makes a simpler pass of its own. The tallies are keyed by views into
// the records, so these must stay unchanged during a call, while the results own their strings.
// Shares are worked out on request from the counts: 0 without deliveries, and capped, so that 3
// interactions on 2 deliveries give 1.0.
double share(std::int64_t part, std::int64_t whole) {
    if (whole <= 0)
        return 0;
    return std::min(1.0, double(part) / double(whole));
}

// 0 Monday … 6 Sunday.
int weekday(const platform::CalendarDate& date) {
    const std::chrono::year_month_day ymd{std::chrono::year(date.year),
                                          std::chrono::month(unsigned(date.month)),
                                          std::chrono::day(unsigned(date.day))};
    // iso_encoding runs from 1 for Monday to 7 for Sunday; less one it indexes `heat`. 14 November
    // 2023, a Tuesday, gives 1.
    return int(std::chrono::weekday(std::chrono::sys_days(ymd)).iso_encoding()) - 1;
}

// Working state for one application: the hour counts are needed only to find the busiest hour and
// are then dropped.
struct Tally {
    AppInterruption figures;
    std::array<std::int64_t, 24> hours{};
};

} // namespace

double AppWindowFigures::actedShare() const {
    return share(acted, deliveries);
}

double AppWindowFigures::dismissedShare() const {
    return share(dismissed, deliveries);
}

template <class At>
InterruptionStats statsOf(std::size_t size, At&& at, Timestamp now,
                          const platform::Locale& locale) {
    // The starts of the 30 local days, oldest first; the day after today ends the window.
    std::array<Timestamp, statsDays + 1> starts;
    std::array<int, statsDays> weekdays;
    // Filled from today backwards, because each start is found from the one after it.
    starts[statsDays - 1] = locale.startOfDay(now);
    for (int d = statsDays - 2; d >= 0; --d)
        // Noon of the day before lands inside it whatever the clock changes do.
        starts[d] = locale.startOfDay(starts[d + 1] - 12h);
    // 36 hours after today's start is about noon tomorrow, even if today has 23 or 25 hours.
    starts[statsDays] = locale.startOfDay(starts[statsDays - 1] + 36h);
    for (int d = 0; d < statsDays; ++d)
        weekdays[d] = weekday(locale.localDate(starts[d] + 12h));
    // Day 23 of 0 to 29, so the week is days 23 to 29, today included.
    constexpr int weekStart = statsDays - 7;

    InterruptionStats stats;
    std::unordered_map<std::string_view, Tally, TextHash> tallies;
    for (std::size_t i = 0; i < size; ++i) {
        const NotificationRecord& r = at(i);
        const Timestamp t = r.deliveredAt;
        // Also keeps the index below within 0 to 29: the search finds a start after the first one
        // and no later than the last.
        if (t < starts.front() || t >= starts.back())
            continue;
        // upper_bound finds the first start after t, and the day is the one before it. A record
        // exactly at starts[3] gives 4 - 1 = 3.
        const int day = int(std::upper_bound(starts.begin(), starts.end(), t) - starts.begin()) - 1;
        auto [it, added] = tallies.try_emplace(r.bundleID);
        Tally& tally = it->second;
        if (added)
            tally.figures.bundleID = r.bundleID;
        auto& figures = tally.figures;
        if (figures.appName.empty())
            figures.appName = r.appName;
        // Interactions add to the acted and dismissed counts and stop here, so they do not reach
        // the daily, hourly or weekday figures.
        if (r.kind.isInteraction()) {
            const auto code = r.kind.actionCode;
            const bool acted = code == 1 || code == 3;
            const bool dismissed = code == 2;
            figures.month.acted += acted;
            figures.month.dismissed += dismissed;
            if (day >= weekStart) {
                figures.week.acted += acted;
                figures.week.dismissed += dismissed;
            }
            continue;
        }
        // A day of 25 hours would give hour 24 in its last hour; the clamp counts it under 23 and
        // keeps the array index valid.
        const int hour = int(std::clamp<std::int64_t>(
            std::chrono::duration_cast<std::chrono::hours>(t - starts[day]).count(), 0, 23));
        ++figures.month.deliveries;
        if (day >= weekStart)
            ++figures.week.deliveries;
        ++figures.daily[day];
        ++tally.hours[hour];
        ++stats.heat[weekdays[day]][hour];
    }

    for (auto& [key, tally] : tallies) {
        if (tally.figures.month.deliveries == 0)
            continue; // interactions alone: nothing interrupted
        // max_element returns the first of equal maxima, hence the earliest hour.
        const auto busiest = std::max_element(tally.hours.begin(), tally.hours.end());
        tally.figures.busiestHour = int(busiest - tally.hours.begin());
        stats.apps.push_back(std::move(tally.figures));
    }
    // The map has no useful order, so the bundle id settles ties and makes the result repeatable.
    std::sort(stats.apps.begin(), stats.apps.end(), [](const auto& a, const auto& b) {
        if (a.month.deliveries != b.month.deliveries)
            return a.month.deliveries > b.month.deliveries;
        return a.bundleID < b.bundleID;
    });
    // Dismissals do not count as looking: 10 deliveries, all dismissed, are listed, while 9 are
    // not.
    for (const auto& app : stats.apps)
        if (app.month.deliveries >= neverViewedMinimum && app.month.acted == 0)
            stats.neverViewed.push_back(app.bundleID);
    return stats;
}

InterruptionStats interruptionStats(const std::vector<NotificationRecord>& records, Timestamp now,
                                    const platform::Locale& locale) {
    // The return type must stay a reference. Without it the lambda would return a copy, and the
    // map's keys would point into a destroyed record.
    return statsOf(
        records.size(), [&](std::size_t i) -> const NotificationRecord& { return records[i]; }, now,
        locale);
}

InterruptionStats interruptionStats(const std::vector<RecordRef>& records, Timestamp now,
                                    const platform::Locale& locale) {
    // Each reference is followed without a test, so none may be null.
    return statsOf(
        records.size(),
        [&](std::size_t i) -> const NotificationRecord& { return records[i]->record; }, now,
        locale);
}

// The range is half open, so adjoining ranges count a delivery once; `from` at or after `to` gives
// an empty list.
std::vector<MissedCount> missedBetween(const std::vector<RecordRef>& records, Timestamp from,
                                       Timestamp to) {
    std::unordered_map<std::string_view, MissedCount, TextHash> counts;
    for (const auto& ref : records) {
        const NotificationRecord& r = ref->record;
        if (r.kind.isInteraction() || r.deliveredAt < from || r.deliveredAt >= to)
            continue;
        auto& missed = counts[r.bundleID];
        missed.bundleID = r.bundleID;
        if (missed.appName.empty())
            missed.appName = r.appName;
        ++missed.count;
    }
    std::vector<MissedCount> all;
    for (auto& [key, missed] : counts)
        all.push_back(std::move(missed));
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.count != b.count ? a.count > b.count : a.bundleID < b.bundleID;
    });
    return all;
}

} // namespace pelmora
