// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/UuidTable.h"

#include <algorithm>
#include <cstring>

namespace pelmora {

// Collects key and value texts in a hash table with linear probing and finally copies them into a
// UUIDMap. Slots hold positions in `entries_`, whose texts live in blocks owned by the table.
// Setting a key grows the table first if needed, so at least half of the slots stay empty and
// every probe ends.
void assign(UUIDMap& map, std::string_view key, std::string_view value) {
    // Most keys are new: one insertion attempt rather than a search and an insertion.
    const auto [entry, inserted] = map.emplace(std::string(key), std::string(value));
    if (!inserted && entry->second != value)
        entry->second = value;
}

namespace biome {

std::string_view* UuidTable::find(std::string_view key) {
    const std::uint64_t h = textHash(key);
    const auto check = std::uint32_t(h >> 32);
    // The mask works as a modulo because the size is a power of two, 1024 doubled by each grow();
    // after the last slot the probe wraps to 0.
    for (std::size_t i = h & (table_.size() - 1);; i = (i + 1) & (table_.size() - 1)) {
        const Slot& slot = table_[i];
        if (slot.index == emptySlot)
            return nullptr;
        if (slot.check == check && entries_[slot.index].first == key)
            return &entries_[slot.index].second;
    }
}

void UuidTable::set(std::string_view key, std::string_view value) {
    const std::uint64_t h = textHash(key);
    // Must come before the start slot is computed, since growing changes the mask. With 1024
    // slots, the call that finds 512 entries grows to 2048.
    if (2 * (entries_.size() + 1) > table_.size())
        grow();
    const auto check = std::uint32_t(h >> 32);
    std::size_t i = h & (table_.size() - 1);
    while (table_[i].index != emptySlot) {
        if (table_[i].check == check && entries_[table_[i].index].first == key) {
            std::string_view& known = entries_[table_[i].index].second;
            // An equal value is not copied again, as replaced texts keep their space in the
            // blocks.
            if (known != value)
                known = keep(value);
            return;
        }
        i = (i + 1) & (table_.size() - 1);
    }
    table_[i] = {std::uint32_t(entries_.size()), check};
    const std::string_view keptKey = keep(key);
    entries_.emplace_back(keptKey, keep(value));
}

void UuidTable::addTo(UUIDMap& map) const {
    map.reserve(map.size() + entries_.size());
    // A key already in `map` takes the value from here.
    for (const auto& [key, value] : entries_)
        assign(map, key, value);
}

void UuidTable::grow() {
    std::vector<Slot> table(table_.size() * 2, Slot{emptySlot, 0});
    for (std::uint32_t k = 0; k < entries_.size(); ++k) {
        // Slots store only the upper half of the hash, so it is computed again. Keys in `entries_`
        // are distinct and need no comparison.
        const std::uint64_t h = textHash(entries_[k].first);
        std::size_t i = h & (table.size() - 1);
        while (table[i].index != emptySlot)
            i = (i + 1) & (table.size() - 1);
        table[i] = {k, std::uint32_t(h >> 32)};
    }
    table_.swap(table);
}

std::string_view UuidTable::keep(std::string_view text) {
    if (text.empty())
        return {};
    // A text longer than blockSize gets a block of its own size. Room left in the previous block
    // is given up, and earlier copies never move.
    if (text.size() > room_) {
        room_ = std::max(blockSize, text.size());
        blocks_.push_back(std::make_unique<char[]>(room_));
        next_ = blocks_.back().get();
    }
    char* copy = next_;
    std::memcpy(copy, text.data(), text.size());
    next_ += text.size();
    room_ -= text.size();
    return {copy, text.size()};
}

} // namespace biome

} // namespace pelmora
