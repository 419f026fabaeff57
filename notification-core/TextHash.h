// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hash of every table keyed by text that comes from outside (stream files, the
// archive, the settings): SipHash-1-3 under a key drawn at random once per process.
// Anyone who can write such text could otherwise choose keys that all land in one
// bucket and make each look-up walk all of them; without the key they cannot aim.
// Not stable between processes: never store a hash.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelmora {

std::uint64_t textHash(std::string_view s);

// For std::unordered_map and _set; finds by string_view without making a string.
struct TextHash {
    using is_transparent = void;
    // Not noexcept on purpose: the map then keeps each hash with its entry and rehashes
    // without hashing again.
    std::size_t operator()(std::string_view s) const { return std::size_t(textHash(s)); }
};

} // namespace pelmora
