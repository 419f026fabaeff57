#pragma once
// A fast, non-cryptographic hash of short texts (UUIDs, record ids), eight bytes at a
// time, for the reader's and the merge's private hash tables. Not stable across
// versions: never store it.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace pelmora {

inline std::uint64_t quickHash(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, s.data() + i, s.size() - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 29);
}

} // namespace pelmora
