// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as what the desktops' notification switches hand back: an
// application id from GNOME's children list or a desktop entry (made into a settings
// path), and a value kreadconfig5 printed from plasmanotifyrc.
//  - A path component, when one is made, is non-empty, holds only what a GSettings path
//    takes (ASCII letters, digits, "-", "+"; never "/" or "."), and is its own path
//    component, so that no id can name another application's folder or leave its own.
//  - A KConfig value reads as a boolean only in KConfig's spellings, the same in any
//    case and with white space around it.

#include "platform/linux/GnomeNotificationSettingsStore.h"
#include "platform/linux/KdeNotificationSettingsStore.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto id = platform::gnomeNotificationPathId(text)) {
        if (id->empty())
            __builtin_trap();
        for (const char c : *id) {
            const bool allowed =
                (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '+';
            if (!allowed)
                __builtin_trap();
        }
        if (platform::gnomeNotificationPathId(*id) != id)
            __builtin_trap();
    }

    const auto value = platform::kconfigBoolean(text);
    std::string shouted(text);
    for (char& c : shouted)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    if (platform::kconfigBoolean(" " + shouted + "\n") != value)
        __builtin_trap();
    if (value) {
        static const std::string_view spellings[] = {"true",  "on",  "yes", "1",
                                                     "false", "off", "no",  "0"};
        std::string bare(text);
        bare.erase(0, bare.find_first_not_of(" \t\n\r\f\v"));
        bare.erase(bare.find_last_not_of(" \t\n\r\f\v") + 1);
        for (char& c : bare)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        bool known = false;
        for (const auto spelling : spellings)
            known = known || bare == spelling;
        if (!known)
            __builtin_trap();
    }
    return 0;
}
