#include "notification-core/ArchiveRecords.h"

#include <algorithm>

namespace pelmora {

IndexedRecord::IndexedRecord(NotificationRecord r)
    : record(std::move(r)), searchText(record.searchableText()) {}

namespace {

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

ArchiveRecords::Change ArchiveRecords::merge(std::vector<NotificationRecord> incoming,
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
    std::vector<char> superseded(incoming.size(), 0);
    {
        std::unordered_map<std::string_view, std::size_t> latest;
        latest.reserve(incoming.size());
        for (std::size_t i = 0; i < incoming.size(); ++i) {
            auto [it, added] = latest.emplace(incoming[i].id, i);
            if (added)
                continue;
            auto& earlier = incoming[it->second];
            incoming[i].firstSeenAt = std::min(incoming[i].firstSeenAt, earlier.firstSeenAt);
            superseded[it->second] = 1;
            it->second = i;
        }
    }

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
        NotificationRecord& r = incoming[i];
        const auto found = byId_.find(r.id);
        if (found == byId_.end()) {
            fresh.push_back(std::make_shared<const IndexedRecord>(std::move(r)));
            changed = true;
            continue;
        }
        const NotificationRecord& old = found->second->record;
        r.firstSeenAt = std::min(r.firstSeenAt, old.firstSeenAt);
        if (r == old)
            continue;
        changed = true;
        const std::size_t p = position(found->second);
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
    std::vector<std::pair<RecordRef, std::size_t>> kept; // record, old position
    kept.reserve(oldCount);
    for (std::size_t p = 0; p < oldCount; ++p) {
        if (gone[p])
            continue;
        auto r = replaced.find(p);
        kept.emplace_back(r == replaced.end() ? refs_[p] : r->second, p);
    }
    if (!sorted_)
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return newerFirst(a.first, b.first); });

    Change change;
    change.changed = true;
    change.oldToNew.assign(oldCount, -1);
    std::vector<RecordRef> next;
    next.reserve(std::min(cap, kept.size() + fresh.size()));
    std::vector<const IndexedRecord*> added;
    std::size_t k = 0, f = 0;
    while (next.size() < cap && (k < kept.size() || f < fresh.size())) {
        const bool takeKept = f == fresh.size() ||
                              (k < kept.size() && !newerFirst(fresh[f], kept[k].first));
        if (takeKept) {
            change.oldToNew[kept[k].second] = std::ptrdiff_t(next.size());
            next.push_back(std::move(kept[k].first));
            ++k;
        } else {
            added.push_back(fresh[f].get());
            next.push_back(std::move(fresh[f]));
            ++f;
        }
    }

    // The index: drop what left (the old objects are still alive in refs_), re-key what
    // was replaced, add what came.
    for (std::size_t p = 0; p < oldCount; ++p) {
        const IndexedRecord* old = refs_[p].get();
        const bool stays = change.oldToNew[p] >= 0 && replaced.find(p) == replaced.end();
        if (stays)
            continue;
        if (auto it = byId_.find(old->record.id); it != byId_.end() && it->second == old)
            byId_.erase(it);
    }
    for (const auto& [p, ref] : replaced)
        if (change.oldToNew[p] >= 0)
            byId_.emplace(ref->record.id, ref.get());
    for (const IndexedRecord* r : added)
        byId_.emplace(r->record.id, r);

    refs_ = std::move(next);
    hasDuplicates_ = false;
    sorted_ = true;
    return change;
}

ArchiveRecords::Change ArchiveRecords::clear() {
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

} // namespace pelmora
