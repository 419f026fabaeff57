// SPDX-License-Identifier: GPL-3.0-or-later
// The store's derived lists and counters: what a change of the records, the settings,
// a filter member or the day makes of them.
#include "Pelmora/NotifyStore.h"

#include "platform/qt/QtUtf8.h"

#include <algorithm>
#include <chrono>

namespace pelmora {

using platform::qStringFromUtf8;

// ---------------------------------------------------------------------------------------
// Derived lists

void NotifyStore::refresh(unsigned changed, const ArchiveRecords::Change* change) {
    const Timestamp today = services_.locale.startOfDay(services_.clock.now());
    // Whether the local times of day may read differently: not a day that ran out, but
    // another time zone (or a clock set elsewhere, or a forced recomputation).
    bool timesMoved = false;
    if (todayStart_ != today) {
        // A new day, or another time zone: titles are made afresh too.
        timesMoved = !todayStart_ ||
                     services_.locale.startOfDay(*todayStart_ + std::chrono::hours(30)) != today;
        todayStart_ = today;
        dayTitles_ = std::make_unique<DayTitles>(services_.locale);
        changed |= DayChanged;
        scheduleMidnight();
    }
    const auto at = [this](std::size_t i) -> const NotificationRecord& { return records_[i]; };
    // A change of the records alone (most often a poll's few records) updates what it
    // touches; anything else recomputes over the whole archive.
    const bool incremental = changed == RecordsChanged && change && change->keptOrder;
    if (changed & (RecordsChanged | MutedChanged | DayChanged)) {
        const RecordCounters old = counters_;
        if (incremental) {
            const auto& muted = settings_.mutedBundleIDs;
            const auto count = [&](const NotificationRecord& r, std::int64_t sign) {
                if (r.deliveredAt >= today)
                    (r.kind.isInteraction() ? counters_.todayInteracted : counters_.todayCount) +=
                        sign;
                if (!muted.empty() && muted.count(r.bundleID) != 0)
                    counters_.mutedCount += sign;
            };
            for (const RecordRef& r : change->left)
                count(r->record, -1);
            for (std::size_t p : change->entered)
                count(records_[p], 1);
        } else {
            counters_ = countRecords(records_.size(), at, settings_.mutedBundleIDs, today);
        }
        if (counters_.todayCount != old.todayCount)
            emit todayCountChanged();
        if (counters_.todayInteracted != old.todayInteracted)
            emit todayInteractedChanged();
        if (counters_.mutedCount != old.mutedCount)
            emit mutedCountChanged();
    }
    if (changed & (RecordsChanged | DayChanged | StatsChanged)) {
        if (incremental)
            tallies_.follow(*change, records_, today);
        else if (changed & (RecordsChanged | DayChanged))
            tallies_.rebuild(records_, today);
        statsModel_->update(tallies_.stats(records_, appNames_, services_.locale),
                            settings_.mutedBundleIDs);
    } else if (changed & MutedChanged) {
        statsModel_->update(statsModel_->stats(), settings_.mutedBundleIDs);
    }
    // Every day change rebuilds the list: besides the "today only" filter, the day
    // titles depend on the time zone, which is noticed here as a change of today's start.
    if (incremental)
        followChange(*change);
    else if (changed & (RecordsChanged | MutedChanged | FilterChanged | DayChanged))
        updateFiltered(change, changed == (FilterChanged | Narrowed));
    if (timesMoved) {
        filteredModel_->timesOfDayChanged();
        recentModel_->timesOfDayChanged();
    }
    if (changed & RecordsChanged) {
        updateRecent(change);
        if (publishedRecordCount_ != records_.size()) {
            publishedRecordCount_ = records_.size();
            emit recordCountChanged();
        }
        emit recordsChanged();
    }
}

void NotifyStore::recomputeDerived() {
    todayStart_.reset(); // new day titles and a new midnight too
    refresh(MutedChanged | FilterChanged | DayChanged | StatsChanged);
}

void NotifyStore::updateFiltered(const ArchiveRecords::Change* change, bool narrowed) {
    const RecordFilter filter(filter_, settings_.mutedBundleIDs, *todayStart_);
    const std::vector<std::size_t> positions =
        narrowed ? records_.filter(filter, filteredModel_->positions()) : records_.filter(filter);
    std::vector<RecordListModel::Row> next;
    next.reserve(positions.size());
    const std::string* lastTitle = nullptr;
    QString title;
    std::size_t runStart = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::string& day = dayTitles_->title(records_[positions[k]].deliveredAt);
        if (&day != lastTitle) {
            if (lastTitle == nullptr || day != *lastTitle) {
                for (std::size_t m = runStart; m < k; ++m)
                    next[m].dayCount = int(k - runStart);
                runStart = k;
            }
            lastTitle = &day;
            title = qStringFromUtf8(day);
        }
        next.push_back({records_.ref(positions[k]), positions[k], title, 0});
    }
    for (std::size_t m = runStart; m < next.size(); ++m)
        next[m].dayCount = int(next.size() - runStart);
    const int before = filteredModel_->count();
    filteredModel_->update(std::move(next), change ? &change->oldToNew : nullptr, records_.size());
    if (filteredModel_->count() != before)
        emit filteredCountChanged();
}

void NotifyStore::followChange(const ArchiveRecords::Change& change) {
    const RecordFilter filter(filter_, settings_.mutedBundleIDs, *todayStart_);
    std::vector<RecordListModel::Row> entered;
    for (std::size_t p : change.entered) {
        const RecordRef& ref = records_.ref(p);
        if (filter.passes(ref->record, ref->searchText))
            entered.push_back(
                {ref, p, qStringFromUtf8(dayTitles_->title(ref->record.deliveredAt)), 0});
    }
    const int before = filteredModel_->count();
    filteredModel_->applyChange(change, std::move(entered), records_);
    if (filteredModel_->count() != before)
        emit filteredCountChanged();
}

void NotifyStore::updateRecent(const ArchiveRecords::Change* change) {
    std::vector<RecordListModel::Row> next;
    for (std::size_t i = 0; i < std::min(recentCount, records_.size()); ++i)
        next.push_back({records_.ref(i), i, QString(), 0});
    recentModel_->update(std::move(next), change ? &change->oldToNew : nullptr, records_.size());
}

void NotifyStore::scheduleMidnight() {
    cancel(midnightTimer_);
    // The next local midnight: some instant 30 hours after today's start lies in the
    // next day whatever daylight saving time does.
    const Timestamp next = services_.locale.startOfDay(*todayStart_ + std::chrono::hours(30));
    const auto delay =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::ceil<std::chrono::milliseconds>(next - services_.clock.now()));
    midnightTimer_ = services_.timers.start(delay, [this] {
        midnightTimer_ = 0;
        refresh(0);
        // Fired a little early (the timer counts monotonic time): try again shortly.
        if (midnightTimer_ == 0)
            midnightTimer_ = services_.timers.start(std::chrono::milliseconds(250), [this] {
                midnightTimer_ = 0;
                refresh(0);
                if (midnightTimer_ == 0)
                    scheduleMidnight();
            });
    });
}

std::vector<DayGroup> NotifyStore::groupedFiltered() const {
    std::vector<DayGroup> groups;
    const RecordListModel& list = *filteredModel_;
    for (int i = 0; i < list.count(); ++i) {
        const QString day = list.data(list.index(i), RecordListModel::DayRole).toString();
        if (i == 0 || day != list.data(list.index(i - 1), RecordListModel::DayRole).toString())
            groups.push_back(DayGroup{day.toStdString(), {}});
        groups.back().items.push_back(list.record(i));
    }
    return groups;
}

} // namespace pelmora
