// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8: well-formedness, and the suite's one policy for bytes that are not UTF-8.
//
// Names of files and processes, and texts in stream files, are bytes. Before they reach
// a JSON file, a table or a window they are repaired the same way everywhere: each
// maximal subpart of an ill-formed sequence becomes one U+FFFD (the Unicode and WHATWG
// practice), so "a\xE2\x82b" reads "a\uFFFDb" in every program. Inline: the stream
// scanner calls charLength per character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::utf8 {

// The bytes at s[i] within s[0, n) measured against the one well-formed character their
// first byte announces (no overlong forms, no surrogates, at most U+10FFFF): how many
// bytes that character takes, and how many of them are there and fit. An ASCII byte is
// {1, 1}; a byte that begins no character is {1, 0}.
struct Sequence {
    std::size_t expected;
    std::size_t fitting;
};

inline Sequence sequenceAt(const std::uint8_t* s, std::size_t n, std::size_t i) {
    const std::uint8_t c = s[i];
    if (c < 0x80)
        return {1, 1};
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else
        return {1, 0};
    std::size_t k = 1;
    while (k < len && i + k < n) {
        const std::uint8_t b = s[i + k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            break;
        ++k;
    }
    return {len, k};
}

// Length of the well-formed UTF-8 character at s[i] within s[0, n), or 0 when the bytes
// there are not one.
inline std::size_t charLength(const std::uint8_t* s, std::size_t n, std::size_t i) {
    const Sequence q = sequenceAt(s, n, i);
    return q.fitting == q.expected ? q.expected : 0;
}

// The length of the maximal subpart at s[i]: the longest prefix of the bytes there
// that could begin a well-formed character (at least 1). Only meaningful where
// charLength(s, n, i) is 0.
inline std::size_t maximalSubpartLength(const std::uint8_t* s, std::size_t n, std::size_t i) {
    const Sequence q = sequenceAt(s, n, i);
    return q.fitting > 0 ? q.fitting : 1;
}

inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Appends `bytes` to `out` with every maximal subpart of an ill-formed sequence
// replaced by one U+FFFD.
inline void appendRepaired(std::string& out, std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t run = 0; // start of the well-formed bytes not yet copied
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        if (const std::size_t len = charLength(s, n, i)) {
            i += len;
            continue;
        }
        out.append(bytes.data() + run, i - run);
        out += replacementCharacter;
        i += maximalSubpartLength(s, n, i);
        run = i;
    }
    out.append(bytes.data() + run, n - run);
}

// `bytes` as UTF-8 text, repaired as appendRepaired does.
inline std::string repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendRepaired(out, bytes);
    return out;
}

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, ≤ U+10FFFF).
inline bool isValid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = charLength(s, bytes.size(), i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

} // namespace platform::utf8
