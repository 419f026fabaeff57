// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ByteLanes: the byte tests the segment scanner and the text index make eight bytes at a
// time. Each treats a 64-bit word as eight independent byte lanes; no carry crosses from
// one lane into the next, so every lane's answer is exact.

#include <cstdint>
#include <cstring>

namespace pelmora::biome {

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highBits = 0x8080808080808080ULL;

inline bool isContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Whether the well-formed character of `len` bytes at `c` is U+0085, U+2028 or U+2029.
inline bool isWideLineBreak(const std::uint8_t* c, std::size_t len) {
    return (len == 2 && c[0] == 0xC2 && c[1] == 0x85) ||
           (len == 3 && c[0] == 0xE2 && c[1] == 0x80 && (c[2] == 0xA8 || c[2] == 0xA9));
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The high bit of each byte lane that holds 0x0A…0x0D. The bit twiddling hack
// "hasbetween(x, 9, 14)".
inline std::uint64_t lineBreakLanes(std::uint64_t x) {
    constexpr std::uint64_t low7 = ones * 127;
    return (ones * (127 + 14) - (x & low7)) & ~x & ((x & low7) + ones * (127 - 9)) & highBits;
}

// Eight bytes of plain text: ASCII without line breaks.
inline bool isPlainWord(std::uint64_t word) {
    return ((word & highBits) | lineBreakLanes(word)) == 0;
}

// The high bit of each byte lane that holds 0x00.
inline std::uint64_t zeroLanes(std::uint64_t x) {
    constexpr std::uint64_t low7 = ones * 0x7F;
    return ~(((x & low7) + low7) | x) & highBits;
}

// The high bit of each byte lane that holds a tag of wire type 0, 1 or 2 (a byte of
// 0x08…0x7F whose low three bits are 0, 1 or 2): what fieldStarts says, lane-wise.
inline std::uint64_t fieldStartLanes(std::uint64_t x) {
    const std::uint64_t number = ((x & (ones * 0x78)) + ones * 0x78) & highBits; // field > 0
    const std::uint64_t bit2 = (x << 5) & highBits;
    const std::uint64_t bits10 = (x << 6) & (x << 7) & highBits;
    return ~x & number & ~bit2 & ~bits10 & highBits;
}

} // namespace pelmora::biome
