// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the views show instead of the raw archive: the filtered event list, the same
// list cut into days, the per-application statistics and the counters.
//
// "Today" is everything at or after local midnight of the current day, as the caller's
// Locale computes it; callers pass that instant in so that one computation sees one
// "today" throughout.

#include "notification-core/AppNoiseStat.h"
#include "notification-core/NotificationRecord.h"
#include "notification-core/NotifySettings.h"
#include "notification-core/TextHash.h"
#include "platform/Locale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmora {

// The filter members of the store.
struct FilterState {
    std::string searchText;
    std::optional<std::string> selectedBundleID; // none: every application
    bool todayOnly = false;
    bool showMuted = false;

    bool operator==(const FilterState&) const = default;
};

// The search text as the filter uses it: leading and trailing white space and line
// breaks (Unicode White_Space, so the ideographic space too) removed, then lower-cased.
std::string prepareQuery(std::string_view searchText);

// The filter rule for one record, prepared once for a whole walk over the records.
class RecordFilter {
public:
    RecordFilter(const FilterState& state, const std::set<std::string>& mutedBundleIDs,
                 Timestamp todayStart);

    // `searchableText` is record.searchableText(), which callers may keep precomputed.
    bool passes(const NotificationRecord& record, std::string_view searchableText) const {
        if (todayOnly_ && record.deliveredAt < todayStart_)
            return false;
        if (selected_ && record.bundleID != *selected_)
            return false;
        if (!showMuted_ && !muted_.empty() && muted_.count(record.bundleID) != 0)
            return false;
        return query_.empty() || searchableText.find(query_) != std::string_view::npos;
    }

    const std::string& query() const { return query_; }

private:
    bool todayOnly_;
    std::optional<std::string> selected_;
    bool showMuted_;
    const std::set<std::string>& muted_;
    std::string query_;
    Timestamp todayStart_;
};

// The records that pass the filters, in the order of `records`.
std::vector<NotificationRecord> filteredRecords(const std::vector<NotificationRecord>& records,
                                                const FilterState& state,
                                                const NotifySettings& settings,
                                                Timestamp todayStart);

// The pattern of a day's title: "2023年11月15日 星期三" in a Chinese locale.
inline constexpr std::string_view dayTitlePattern = "yyyy年M月d日 EEEE";

// One day's section of the event list.
struct DayGroup {
    std::string day;                       // the title
    std::vector<NotificationRecord> items; // in list order

    const std::string& id() const { return day; }
    bool operator==(const DayGroup&) const = default;
};

// Day titles of instants, formatted once per local day rather than once per record:
// the title depends only on the local calendar day. Keep one for as long as the time
// zone and the locale stay the same.
class DayTitles {
public:
    explicit DayTitles(const platform::Locale& locale) : locale_(locale) {}

    const std::string& title(Timestamp t);

private:
    struct Day {
        Timestamp start;
        Timestamp end; // the next day's start
        std::string title;
    };
    const platform::Locale& locale_;
    std::map<Timestamp, Day> days_; // by start
    const Day* last_ = nullptr;     // records come in runs of one day
};

// `records` cut into runs of the same day title; consecutive records of one day form one
// group, so a day that appears twice apart gives two groups with the same title.
std::vector<DayGroup> groupedFiltered(const std::vector<NotificationRecord>& records,
                                      const platform::Locale& locale);

// Counters over all records, whatever the filters say.
struct RecordCounters {
    std::int64_t todayCount = 0;      // deliveries of today
    std::int64_t todayInteracted = 0; // interactions of today
    std::int64_t mutedCount = 0;      // events of muted applications

    bool operator==(const RecordCounters&) const = default;
};

using DisplayNameFn = std::function<std::string(const std::string& bundleID)>;

// Orders statistics by larger total first, then by name in the locale's
// case-insensitive order. Entries that tie on both keep no particular order.
void sortAppStats(std::vector<AppNoiseStat>& stats, const platform::Locale& locale);

// The two walks below reach `size` records through `at(i)`, so that callers keep the
// records in whatever storage suits them.

// The counters.
template <class At>
RecordCounters countRecords(std::size_t size, At&& at, const std::set<std::string>& mutedBundleIDs,
                            Timestamp todayStart) {
    RecordCounters c;
    std::unordered_map<std::string_view, bool, TextHash>
        mutedByApp; // one set look-up per application
    for (std::size_t i = 0; i < size; ++i) {
        const NotificationRecord& r = at(i);
        if (r.deliveredAt >= todayStart)
            ++(r.kind.isInteraction() ? c.todayInteracted : c.todayCount);
        if (mutedBundleIDs.empty())
            continue;
        auto [it, fresh] = mutedByApp.try_emplace(r.bundleID, false);
        if (fresh)
            it->second = mutedBundleIDs.count(r.bundleID) != 0;
        if (it->second)
            ++c.mutedCount;
    }
    return c;
}

// Per-application statistics: one entry per application with at least one delivery,
// named by the appName of the last of its deliveries in walking order (the oldest, in a
// newest-first list), or by `displayName` when that name is empty.
template <class At>
std::vector<AppNoiseStat> appStats(std::size_t size, At&& at, Timestamp todayStart,
                                   const platform::Locale& locale,
                                   const DisplayNameFn& displayName) {
    struct Tally {
        std::int64_t total = 0;
        std::int64_t today = 0;
        std::int64_t interacted = 0;
        const std::string* name = nullptr; // the appName of the last delivery walked
        std::size_t first = 0;             // where the application first appears
    };
    std::unordered_map<std::string_view, Tally, TextHash> tallies;
    for (std::size_t i = 0; i < size; ++i) {
        const NotificationRecord& r = at(i);
        if (r.kind.isInteraction())
            continue;
        auto [it, added] = tallies.try_emplace(r.bundleID);
        Tally& t = it->second;
        if (added)
            t.first = i;
        ++t.total;
        if (r.deliveredAt >= todayStart)
            ++t.today;
        t.name = &r.appName;
    }
    // Interactions count only for applications that have deliveries.
    for (std::size_t i = 0; i < size; ++i) {
        const NotificationRecord& r = at(i);
        if (!r.kind.isInteraction())
            continue;
        if (auto it = tallies.find(r.bundleID); it != tallies.end())
            ++it->second.interacted;
    }
    // Hash order is arbitrary: start from the order of first appearance, so that entries
    // that tie come out the same way every time.
    std::vector<std::pair<std::string_view, const Tally*>> ordered;
    ordered.reserve(tallies.size());
    for (const auto& [bundleID, t] : tallies)
        ordered.emplace_back(bundleID, &t);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second->first < b.second->first; });
    std::vector<AppNoiseStat> stats;
    stats.reserve(ordered.size());
    for (const auto& [bundleID, t] : ordered) {
        std::string id(bundleID);
        std::string name = t->name->empty() ? displayName(id) : *t->name;
        stats.emplace_back(std::move(id), std::move(name), t->total, t->today, t->interacted);
    }
    sortAppStats(stats, locale);
    return stats;
}

// The statistics over `records`.
std::vector<AppNoiseStat> appStats(const std::vector<NotificationRecord>& records,
                                   Timestamp todayStart, const platform::Locale& locale,
                                   const DisplayNameFn& displayName);

// The counters over `records`.
RecordCounters countRecords(const std::vector<NotificationRecord>& records,
                            const NotifySettings& settings, Timestamp todayStart);

} // namespace pelmora
