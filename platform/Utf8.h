#pragma once
// UTF-8 well-formedness, shared by the JSON writer and the readers that must never let
// malformed bytes into a JSON file. Inline: the stream scanner calls it per character.

#include <cstddef>
#include <cstdint>

namespace platform::utf8 {

// Length of the well-formed UTF-8 character at s[i] within s[0, n) (no overlong forms,
// no surrogates, at most U+10FFFF), or 0 when the bytes there are not one.
inline std::size_t charLength(const std::uint8_t* s, std::size_t n, std::size_t i) {
    const std::uint8_t c = s[i];
    if (c < 0x80)
        return 1;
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
        return 0;
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
    return len;
}

} // namespace platform::utf8
