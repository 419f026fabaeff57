// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/ArchiveRecords.h"

#include <algorithm>
#include <atomic>

namespace pelmora {

// Keeps the archive as a list of shared records with an index by id, and reports each change as a
// map from old to new positions. merge() marks repeated existing ids, picks a winner for each
// incoming id, sorts the winners into replacements and fresh records, then weaves kept and fresh
// together up to the cap. The index keys are views into the records' own ids, so an entry has to
// leave before its record is freed.
IndexedRecord::IndexedRecord(NotificationRecord r)
    : record(std::move(r)), searchText(record.searchableText()) {}

namespace {

// Strictly newer: equal times compare false both ways, which lets the stable sorts keep their
// existing order.
bool newerFirst(const RecordRef& a, const RecordRef& b) {
    return a->record.deliveredAt > b->record.deliveredAt;
}

} // namespace

ArchiveRecords::ArchiveRecords(std::vector<NotificationRecord> records) {
    refs_.reserve(records.size());
    for (auto& r : records)
        refs_.push_back(std::make_shared<const IndexedRecord>(std::move(r)));
    rebuildIndex();
}

void ArchiveRecords::rebuildIndex() {
    byId_.clear();
    byId_.reserve(refs_.size());
    hasDuplicates_ = false;
    // emplace() does not overwrite, so the first record with an id stays indexed and a later one
    // only sets the flag that makes merge() look for repeats.
    for (const auto& ref : refs_)
        if (!byId_.emplace(ref->record.id, ref.get()).second)
            hasDuplicates_ = true;
    sorted_ = std::is_sorted(refs_.begin(), refs_.end(), newerFirst);
}

std::vector<NotificationRecord> ArchiveRecords::toVector() const {
    std::vector<NotificationRecord> out;
    out.reserve(refs_.size());
    for (const auto& ref : refs_)
        out.push_back(ref->record);
    return out;
}

ArchiveRecords::Change ArchiveRecords::merge(const std::vector<NotificationRecord>& incoming,
                                             std::size_t cap) {
    const std::size_t oldCount = refs_.size();
    bool changed = false;

    // Existing records whose id came earlier in the list are dropped.
    std::vector<char> gone(oldCount, 0);
    if (hasDuplicates_) {
        for (std::size_t p = 0; p < oldCount; ++p) {
            if (byId_.at(refs_[p]->record.id) != refs_[p].get()) {
                gone[p] = 1;
                changed = true;
            }
        }
    }

    // Among incoming records with one id the last wins, with the earliest firstSeenAt.
    // Records already archived note which incoming record claimed them; the few new ids
    // go through an index of their own.
    static std::atomic<std::uint64_t> marks{0};
    // A fresh number for each merge makes marks left by earlier merges stale without resetting
    // them. It starts at 1, so a record's initial mark of 0 never matches.
    const std::uint64_t mark = ++marks;
    std::vector<char> superseded(incoming.size(), 0);
    std::vector<const IndexedRecord*> archived(incoming.size(), nullptr);
    std::vector<Timestamp> firstSeen(incoming.size());
    for (std::size_t i = 0; i < incoming.size(); ++i)
        firstSeen[i] = incoming[i].firstSeenAt;
    std::unordered_map<std::string_view, std::size_t, TextHash> newIds;
    // The minimum travels along a chain of repeats: one id first seen at 5, 3 and 9 leaves only
    // the third record standing, with firstSeen 3.
    const auto supersede = [&](std::size_t earlier, std::size_t later) {
        firstSeen[later] = std::min(firstSeen[later], firstSeen[earlier]);
        superseded[earlier] = 1;
    };
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        const auto found = byId_.find(incoming[i].id);
        if (found != byId_.end()) {
            const IndexedRecord* old = found->second;
            if (old->mark_ == mark)
                supersede(old->claimant_, i);
            old->mark_ = mark;
            old->claimant_ = i;
            archived[i] = old;
            continue;
        }
        auto [it, added] = newIds.emplace(incoming[i].id, i);
        if (!added) {
            supersede(it->second, i);
            it->second = i;
        }
    }

    // Filling this map walks the whole archive, so it waits until an archived record really
    // changes; a poll of only new or identical records never pays for it.
    std::unordered_map<const IndexedRecord*, std::size_t> positionOf; // made when first needed
    const auto position = [&](const IndexedRecord* r) {
        if (positionOf.empty()) {
            positionOf.reserve(oldCount);
            for (std::size_t p = 0; p < oldCount; ++p)
                positionOf.emplace(refs_[p].get(), p);
        }
        return positionOf.at(r);
    };

    std::unordered_map<std::size_t, RecordRef> replaced; // old position → its new content
    std::vector<RecordRef> fresh;
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        if (superseded[i])
            continue;
        if (!archived[i]) {
            NotificationRecord r = incoming[i];
            r.firstSeenAt = firstSeen[i];
            fresh.push_back(std::make_shared<const IndexedRecord>(std::move(r)));
            changed = true;
            continue;
        }
        const NotificationRecord& in = incoming[i];
        const NotificationRecord& old = archived[i]->record;
        const Timestamp seen = std::min(firstSeen[i], old.firstSeenAt);
        // Firstseen is compared through the merged minimum: with 10 archived, an otherwise
        // identical record seen at 12 changes nothing, while one seen at 8 replaces it.
        if (seen == old.firstSeenAt && in.id == old.id && in.rowID == old.rowID &&
            in.bundleID == old.bundleID && in.appName == old.appName &&
            in.notificationUUID == old.notificationUUID && in.agent == old.agent &&
            in.kind == old.kind && in.deliveredAt == old.deliveredAt)
            continue;
        changed = true;
        NotificationRecord r = in;
        r.firstSeenAt = seen;
        const std::size_t p = position(archived[i]);
        // With the same time the new form can take over the old position. With another time it has
        // to be sorted in again, so the old one goes and the new one counts as fresh.
        if (r.deliveredAt == old.deliveredAt) {
            replaced[p] = std::make_shared<const IndexedRecord>(std::move(r));
        } else {
            gone[p] = 1;
            fresh.push_back(std::make_shared<const IndexedRecord>(std::move(r)));
        }
    }

    if (!changed && sorted_ && oldCount <= cap)
        return {};

    std::stable_sort(fresh.begin(), fresh.end(), newerFirst);
    const auto replacement = [&](std::size_t p) -> const RecordRef* {
        if (replaced.empty())
            return nullptr;
        auto it = replaced.find(p);
        return it == replaced.end() ? nullptr : &it->second;
    };
    // The pointer check matters for repeated ids: dropping a later duplicate must not remove the
    // entry of the first record, which stays.
    const auto unindex = [&](const IndexedRecord* r) {
        if (auto it = byId_.find(r->record.id); it != byId_.end() && it->second == r)
            byId_.erase(it);
    };

    Change change;
    change.changed = true;
    change.keptOrder = sorted_;
    // Records that leave or are replaced leave the index while they are still alive.
    std::vector<std::size_t> kept; // old positions, newest first
    kept.reserve(oldCount);
    for (std::size_t p = 0; p < oldCount; ++p) {
        if (gone[p] || replacement(p)) {
            unindex(refs_[p].get());
            change.left.push_back(refs_[p]);
        }
        // A replaced record is reported as left, yet its position stays in kept, because that is
        // where its new form goes.
        if (!gone[p])
            kept.push_back(p);
    }
    // A replacement has the time of the record it replaces, so the old one can be asked.
    if (!sorted_)
        std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
            return newerFirst(refs_[a], refs_[b]);
        });

    change.oldToNew.assign(oldCount, -1);
    std::vector<RecordRef> next;
    next.reserve(std::min(cap, kept.size() + fresh.size()));
    std::size_t k = 0, f = 0;
    while (next.size() < cap && (k < kept.size() || f < fresh.size())) {
        // Kept records win ties. With kept times 9 and 5, fresh times 7 and 5 and a cap of 3, the
        // result is 9, 7 and the kept 5; oldToNew is 0, 2 and entered is 1.
        const bool takeKept =
            f == fresh.size() || (k < kept.size() && !newerFirst(fresh[f], refs_[kept[k]]));
        if (takeKept) {
            const std::size_t p = kept[k++];
            change.oldToNew[p] = std::ptrdiff_t(next.size());
            if (const RecordRef* r = replacement(p)) {
                byId_.emplace((*r)->record.id, r->get());
                change.entered.push_back(next.size());
                next.push_back(*r);
            } else {
                // This empties refs_[p]. The loops read only positions from k onwards, so the null
                // pointer is not touched again.
                next.push_back(std::move(refs_[p]));
            }
        } else {
            byId_.emplace(fresh[f]->record.id, fresh[f].get());
            change.entered.push_back(next.size());
            next.push_back(std::move(fresh[f++]));
        }
    }
    // What the cap cut off leaves the index too.
    for (; k < kept.size(); ++k) {
        // A replaced record was already unindexed and reported above, and its new form was never
        // indexed, so only unreplaced ones need work here. Fresh records that were cut off leave
        // no trace.
        if (!replacement(kept[k])) {
            unindex(refs_[kept[k]].get());
            change.left.push_back(refs_[kept[k]]);
        }
    }

    refs_ = std::move(next);
    hasDuplicates_ = false;
    sorted_ = true;
    return change;
}

ArchiveRecords::Change ArchiveRecords::clear() {
    // left stays empty and keptOrder false here; the -1 entries alone tell that every record is
    // gone.
    Change change;
    change.changed = !refs_.empty();
    change.oldToNew.assign(refs_.size(), -1);
    byId_.clear();
    refs_.clear();
    hasDuplicates_ = false;
    sorted_ = true;
    return change;
}

std::vector<std::size_t> ArchiveRecords::filter(const RecordFilter& filter) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < refs_.size(); ++i)
        if (filter.passes(refs_[i]->record, refs_[i]->searchText))
            out.push_back(i);
    return out;
}

// Candidates must be positions in the current list: a merge can shift them, and they are used
// without a range check.
std::vector<std::size_t> ArchiveRecords::filter(const RecordFilter& filter,
                                                const std::vector<std::size_t>& candidates) const {
    std::vector<std::size_t> out;
    for (std::size_t i : candidates)
        if (filter.passes(refs_[i]->record, refs_[i]->searchText))
            out.push_back(i);
    return out;
}

} // namespace pelmora
