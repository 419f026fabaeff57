// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text operations that need the Unicode character database.
//
// Plain C++ over a table of Unicode 14's case mappings (the version Qt 6.4 follows), so
// that the cores and the always-running recorder need no Unicode library. Input is
// UTF-8; bytes that are not valid UTF-8 come out as U+FFFD, as platform/Utf8.h repairs
// them.

#include <string>
#include <string_view>

namespace platform::text {

// The Unicode lower-case mapping of `utf8`, character by character and independent of
// the user's language: "Ä" → "ä", "ΣΑΣ" → "σασ" (no final-sigma rule), "İ" → "i̇".
// Equal to QString::toLower for every input.
std::string lowercased(std::string_view utf8);

} // namespace platform::text
