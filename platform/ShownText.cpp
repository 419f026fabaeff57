// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ShownText.h"

#include "platform/Utf8.h"

#include <cstdio>

namespace platform {

// Bytes are repaired, cut into characters, and each code point decides whether its character is
// copied or escaped; the string functions join those pieces, with the home prefix shortened
// beforehand. Decoding checks nothing itself, so it needs exactly one complete character.
std::uint32_t codePoint(std::string_view c) {
    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(c[i])); };
    switch (c.size()) {
    case 1:
        return byte(0);
    case 2:
        return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
        // E2 80 AE gives 0x2000 | 0 | 0x2E = 0x202E.
        return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
               (byte(3) & 0x3F);
    }
}

bool actsOnText(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
           cp == 0x2028 || cp == 0x2029;
}

std::vector<std::string> shownCharacters(std::string_view bytes) {
    // Repair must come first: charLength returns 0 on ill-formed bytes, and the loop would then
    // never advance.
    const std::string text = platform::utf8::repaired(bytes);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = platform::utf8::charLength(data, text.size(), i);
        const std::string_view c(text.data() + i, length);
        const std::uint32_t cp = codePoint(c);
        if (actsOnText(cp)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, cp < 0x80 ? "\\x%02x" : "\\u%04x", cp);
            pieces.emplace_back(escaped);
        } else {
            pieces.emplace_back(c);
        }
        i += length;
    }
    return pieces;
}

std::string shown(std::string_view bytes) {
    std::string out;
    for (const auto& piece : shownCharacters(bytes))
        out += piece;
    return out;
}

} // namespace platform

namespace platform {

std::string shownPath(const std::string& path, const std::string& home) {
    // The "/" test keeps the match on a folder boundary: with home "/home/al", "/home/al/x"
    // becomes "~/x" but "/home/alma" stays whole.
    if (!home.empty() && home != "/" &&
        (path == home || (path.starts_with(home) && path[home.size()] == '/')))
        return shown(std::string("~").append(path, home.size()));
    return shown(path);
}

} // namespace platform
