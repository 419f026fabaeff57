// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes through the suite's text repairs and escaping.
//  - utf8::repaired gives valid UTF-8, and leaves valid UTF-8 as it is.
//  - shown() gives valid UTF-8 without any character that acts on a terminal or on the
//    order of text (controls, bidi controls, line separators), and showing its result
//    again changes nothing.
//  - The recorder's cleanText gives one trimmed line of valid UTF-8.

#include "pelmora-recorder/Recorder.h"
#include "platform/ShownText.h"
#include "platform/Utf8.h"

#include <cstdint>

namespace {

bool anyActsOnText(const std::string& text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = platform::utf8::charLength(s, text.size(), i);
        if (platform::actsOnText(platform::codePoint(std::string_view(text).substr(i, length))))
            return true;
        i += length;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string repaired = platform::utf8::repaired(bytes);
    if (!platform::utf8::isValid(repaired))
        __builtin_trap();
    if (platform::utf8::isValid(bytes) && repaired != bytes)
        __builtin_trap();
    const std::string shown = platform::shown(bytes);
    if (!platform::utf8::isValid(shown) || anyActsOnText(shown) || platform::shown(shown) != shown)
        __builtin_trap();
    const std::string clean = pelmora::cleanText(bytes);
    if (!platform::utf8::isValid(clean) || clean.find_first_of("\n\r") != std::string::npos ||
        (!clean.empty() && (clean.front() == ' ' || clean.back() == ' ')))
        __builtin_trap();
    return 0;
}
