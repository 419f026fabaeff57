// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a desktop entry file, read for a Chinese and for no
// locale.
//  - Parsing must not crash or hang, whatever the bytes.
//  - What it gives is valid UTF-8 without line breaks in the name, so that it can go
//    into JSON, a table line and a window unchanged.

#include "platform/Utf8.h"
#include "platform/linux/LinuxDesktopEntries.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* locale : {"zh_CN.UTF-8", ""}) {
        const auto entry = platform::LinuxDesktopEntries::parse(text, locale);
        if (!entry)
            continue;
        for (const std::string* field :
             {&entry->name, &entry->icon, &entry->exec, &entry->startupWMClass})
            if (!platform::utf8::isValid(*field) || field->find('\n') != std::string::npos)
                __builtin_trap();
    }
    return 0;
}
