// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names and texts from outside as the suite shows them, in a terminal's table and in a
// window alike (Sorvane's names, Vantrel's processes, Pelmora's applications): repaired
// where the bytes are not UTF-8, and with every character that would act instead of
// being seen (C0 and C1 controls such as line breaks and escapes, and the bidirectional
// controls that reorder what follows) written as an escape ("\x0a", "\u202e"). What
// remains stays on one line and reads in its stored order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The code point of `c`, one well-formed UTF-8 character.
std::uint32_t codePoint(std::string_view c);

// Whether the character acts on a terminal or a text layout instead of being shown.
bool actsOnText(std::uint32_t cp);

// `bytes` as shown, one piece per shown character (an escape is one piece).
std::vector<std::string> shownCharacters(std::string_view bytes);

// `bytes` as shown.
std::string shown(std::string_view bytes);

} // namespace platform

namespace platform {

// `path` with the home folder written as "~", as shown() text: a path may hold bytes
// that are not UTF-8 and characters that act on text. An empty `home` or "/" abbreviates
// nothing.
std::string shownPath(const std::string& path, const std::string& home);

} // namespace platform
