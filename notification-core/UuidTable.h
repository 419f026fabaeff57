// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UuidTable: the map from a notification's UUID to its application's bundle identifier,
// as a fetch returns it (UUIDMap) and as the reader builds it while the streams are read
// (biome::UuidTable).

#include "notification-core/TextHash.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmora {

using UUIDMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// Sets map[key] = value, making strings only for what changes.
void assign(UUIDMap& map, std::string_view key, std::string_view value);

namespace biome {

// The UUID map while the streams are read: an open-addressing table over entries in the
// order their keys first came, whose texts are copied into a few large blocks. Finding a
// UUID that is not there (most interactions) costs a probe of a flat table instead of a
// walk through scattered nodes, and every entry becomes a map node once, at the end.
// The copies let each file's bytes go as soon as the file is read.
class UuidTable {
public:
    // The value kept for `key`, or null; valid as long as the table lives.
    std::string_view* find(std::string_view key);

    // Sets map[key] = value.
    void set(std::string_view key, std::string_view value);

    // Adds every entry to `map` (which may hold entries already).
    void addTo(UUIDMap& map) const;

private:
    struct Slot {
        std::uint32_t index;
        std::uint32_t check;
    };
    static constexpr std::uint32_t emptySlot = ~std::uint32_t(0);
    static constexpr std::size_t blockSize = 64 * 1024;

    void grow();
    // A copy of `text` that stays where it is as long as the map lives.
    std::string_view keep(std::string_view text);

    std::vector<Slot> table_ = std::vector<Slot>(1024, Slot{emptySlot, 0});
    std::vector<std::pair<std::string_view, std::string_view>> entries_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr; // where the next copy goes, in the last block
    std::size_t room_ = 0; // bytes left after next_
};

} // namespace biome

} // namespace pelmora
