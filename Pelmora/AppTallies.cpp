// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/AppTallies.h"

#include <algorithm>
#include <utility>

namespace pelmora {

// Counts one record into its application's tally (step +1) or out of it (step -1);
// whether it is a delivery, whose position the tally also follows.
bool AppTallies::countRecord(Tally& t, const NotificationRecord& r, Timestamp today, int step) {
    if (r.kind.isInteraction()) {
        t.interactions += step;
        return false;
    }
    t.total += step;
    if (r.deliveredAt >= today)
        t.today += step;
    return true;
}

// An entry per application with a delivery, first in the order of their newest
// deliveries (then sorted by stats()).
void AppTallies::rebuild(const ArchiveRecords& records, Timestamp today) {
    tallies_.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        Tally& t = tallies_.try_emplace(records[i].bundleID).first->second;
        if (!countRecord(t, records[i], today, +1))
            continue;
        if (t.newest < 0)
            t.newest = std::ptrdiff_t(i);
        t.oldest = std::ptrdiff_t(i);
    }
}

void AppTallies::follow(const ArchiveRecords::Change& change, const ArchiveRecords& records,
                        Timestamp today) {
    const auto isEntered = [&](std::ptrdiff_t p) {
        return std::binary_search(change.entered.begin(), change.entered.end(), std::size_t(p));
    };
    // Deliveries keep their places relative to each other; one that left (or took a new
    // form) is looked for again below when its application has others.
    struct Lost {
        bool newest = false;
        bool oldest = false;
    };
    std::unordered_map<Tally*, Lost> lost;
    const auto follow = [&](std::ptrdiff_t& p, Tally* t, bool newest) {
        if (p < 0)
            return;
        const std::ptrdiff_t now =
            std::size_t(p) < change.oldToNew.size() ? change.oldToNew[std::size_t(p)] : -1;
        if (now < 0 || isEntered(now)) {
            p = -1;
            (newest ? lost[t].newest : lost[t].oldest) = true;
        } else {
            p = now;
        }
    };
    for (auto& [bundleID, t] : tallies_) {
        follow(t.newest, &t, true);
        follow(t.oldest, &t, false);
    }
    for (const RecordRef& ref : change.left)
        countRecord(tallies_.find(ref->record.bundleID)->second, ref->record, today, -1);
    for (std::size_t p : change.entered) {
        Tally& t = tallies_.try_emplace(records[p].bundleID).first->second;
        if (!countRecord(t, records[p], today, +1))
            continue;
        const auto at = std::ptrdiff_t(p);
        if (t.newest < 0 || at < t.newest)
            t.newest = at;
        if (t.oldest < 0 || at > t.oldest)
            t.oldest = at;
    }
    // Lost ends looked for from their side of the list; most often the cap cut off an
    // application's oldest deliveries and its next one lies a few records up.
    std::size_t newestWanted = 0, oldestWanted = 0;
    for (auto& [t, l] : lost) {
        if (t->total == 0) {
            t->newest = t->oldest = -1;
            l = {};
            continue;
        }
        if (l.newest) {
            t->newest = -1;
            ++newestWanted;
        }
        if (l.oldest) {
            t->oldest = -1;
            ++oldestWanted;
        }
    }
    for (std::size_t i = 0; newestWanted > 0 && i < records.size(); ++i) {
        const NotificationRecord& r = records[i];
        if (r.kind.isInteraction())
            continue;
        Tally& t = tallies_.find(r.bundleID)->second;
        if (auto l = lost.find(&t); l != lost.end() && l->second.newest) {
            l->second.newest = false;
            t.newest = std::ptrdiff_t(i);
            --newestWanted;
        }
    }
    for (std::size_t i = records.size(); oldestWanted > 0 && i > 0; --i) {
        const NotificationRecord& r = records[i - 1];
        if (r.kind.isInteraction())
            continue;
        Tally& t = tallies_.find(r.bundleID)->second;
        if (auto l = lost.find(&t); l != lost.end() && l->second.oldest) {
            l->second.oldest = false;
            t.oldest = std::ptrdiff_t(i - 1);
            --oldestWanted;
        }
    }
    std::erase_if(tallies_, [](const auto& entry) {
        return entry.second.total == 0 && entry.second.interactions == 0;
    });
}

std::vector<AppNoiseStat> AppTallies::stats(const ArchiveRecords& records, AppNames& names,
                                            const platform::Locale& locale) const {
    std::vector<std::pair<const std::string*, const Tally*>> ordered;
    for (const auto& [bundleID, t] : tallies_)
        if (t.total > 0)
            ordered.emplace_back(&bundleID, &t);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second->newest < b.second->newest; });
    std::vector<AppNoiseStat> stats;
    stats.reserve(ordered.size());
    for (const auto& [bundleID, t] : ordered) {
        const std::string& appName = records[std::size_t(t->oldest)].appName;
        std::string name = appName.empty() ? names.displayName(*bundleID) : appName;
        stats.emplace_back(*bundleID, std::move(name), t->total, t->today, t->interactions);
    }
    sortAppStats(stats, locale);
    return stats;
}

} // namespace pelmora
