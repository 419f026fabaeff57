#pragma once
// Text operations that need the Unicode character database.
//
// Implemented in platform/linux with Qt's Unicode tables. Input is UTF-8; bytes that
// are not valid UTF-8 come out as U+FFFD.

#include <string>
#include <string_view>

namespace platform::text {

// The full Unicode lower-case mapping of `utf8`, independent of the user's language
// ("Ä" → "ä", "ΣΑΣ" → "σας").
std::string lowercased(std::string_view utf8);

} // namespace platform::text
