// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive's records as the notification store keeps them in memory: newest first,
// each record shared and immutable, with its search text made once, and an index by id
// so that merging a poll's events costs in proportion to the poll, not to the archive.
//
// merge() gives the same list as the archive's merge rule: existing records with a
// repeated id keep only the first; every incoming record replaces the one with its id,
// keeping the earliest firstSeenAt of all of them, and the last incoming record with an
// id wins; the result is sorted by deliveredAt, newest first, and cut to the newest
// `cap`. Where that rule leaves the order open (equal deliveredAt), records that were
// already there keep their relative order and come before new ones, so that a list on
// the screen does not shuffle.
//
// A record that is shared out (ref()) stays valid and unchanged for as long as the
// caller holds it, whatever later merges do.

#include "notification-core/DerivedLists.h"
#include "notification-core/NotificationRecord.h"
#include "notification-core/TextHash.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmora {

struct IndexedRecord {
    NotificationRecord record;
    std::string searchText; // record.searchableText()

    explicit IndexedRecord(NotificationRecord r);

private:
    friend class ArchiveRecords;
    // Which incoming record of the merge marked `mark` has this id: lets a merge tell
    // repeated incoming ids apart without an index of its own. Only the archive that
    // holds the record touches these, on its own thread.
    mutable std::uint64_t mark_ = 0;
    mutable std::size_t claimant_ = 0;
};

using RecordRef = std::shared_ptr<const IndexedRecord>;

class ArchiveRecords {
public:
    ArchiveRecords() = default;
    // One archive per set of records: merges write bookkeeping into the shared records.
    ArchiveRecords(const ArchiveRecords&) = delete;
    ArchiveRecords& operator=(const ArchiveRecords&) = delete;
    ArchiveRecords(ArchiveRecords&&) = default;
    ArchiveRecords& operator=(ArchiveRecords&&) = default;
    // The records as loaded, in their stored order (which merge() puts right).
    explicit ArchiveRecords(std::vector<NotificationRecord> records);

    std::size_t size() const { return refs_.size(); }
    bool empty() const { return refs_.empty(); }
    const NotificationRecord& operator[](std::size_t i) const { return refs_[i]->record; }
    const RecordRef& ref(std::size_t i) const { return refs_[i]; }
    std::vector<NotificationRecord> toVector() const;
    // The record with this id (the first, in a loaded list that repeats one), or null.
    const NotificationRecord* find(std::string_view id) const {
        auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : &it->second->record;
    }

    // What a change did to the list, for those who show it.
    struct Change {
        bool changed = false; // false: the list is exactly as it was (oldToNew is empty)
        // For every position before the change: where that very record (the same
        // shared object, or one with the same id and deliveredAt that replaced it) is
        // now, or -1 when it is gone or moved elsewhere as a new record.
        std::vector<std::ptrdiff_t> oldToNew;
        // Whether the records that stayed kept their relative order (always, unless the
        // list was loaded out of order); only then are `left` and `entered` given.
        bool keptOrder = false;
        // The records that are no longer in the list: gone, replaced by a newer form of
        // themselves, or cut off by the cap.
        std::vector<RecordRef> left;
        // Positions in the new list of the records that were not in the old one (new
        // records and new forms of old ones), ascending.
        std::vector<std::size_t> entered;
    };

    // Copies only the incoming records that it keeps.
    Change merge(const std::vector<NotificationRecord>& incoming, std::size_t cap);
    Change clear();

    // Positions of the records that pass `filter`, ascending.
    std::vector<std::size_t> filter(const RecordFilter& filter) const;
    // The same, looking only at `candidates` (ascending positions), for a filter known to
    // let through no record outside them.
    std::vector<std::size_t> filter(const RecordFilter& filter,
                                    const std::vector<std::size_t>& candidates) const;

private:
    void rebuildIndex();

    std::vector<RecordRef> refs_;
    // id → the record with that id in refs_ (the first, if the loaded list repeats one).
    std::unordered_map<std::string_view, const IndexedRecord*, TextHash> byId_;
    bool hasDuplicates_ = false;
    bool sorted_ = true; // newest first
};

} // namespace pelmora
