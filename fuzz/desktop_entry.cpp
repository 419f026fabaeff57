// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a desktop entry file, read for a Chinese and for no
// locale.
//  - Parsing must not crash or hang, whatever the bytes.
//  - The name it gives is valid UTF-8 without line breaks, so that it can go into JSON,
//    a table line and a window unchanged.

#include "platform/Utf8.h"
#include "platform/linux/LinuxDesktopEntries.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* locale : {"zh_CN.UTF-8", ""}) {
        const auto entry = platform::LinuxDesktopEntries::parse(text, locale);
        if (!entry)
            continue;
        // The name is text; the program and the icon may be paths, which are bytes.
        if (!platform::utf8::isValid(entry->name) || entry->name.find('\n') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
