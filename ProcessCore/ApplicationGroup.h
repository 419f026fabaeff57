// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application a control group stands for, by the names desktops give the groups of
// the applications they launch (systemd's desktop-environment conventions, followed by
// GNOME, KDE Plasma and Flatpak):
//
//     app[-<launcher>]-<application id>-<random>.scope
//     app[-<launcher>]-<application id>[@<random>].service
//
// The application id is a desktop-entry id ("org.gnome.TextEditor"); a "-" inside a
// part is written "\x2d" (systemd's unit-name escaping), so the parts are split at the
// bare dashes first and unescaped afterwards. A launcher never holds a dot: when the
// part after "app" holds one, it is already the id (a launcher that forgot to escape
// the dashes of an id still gives the whole id).

#include <optional>
#include <string>
#include <string_view>

namespace processcore {

struct ApplicationGroup {
    std::string applicationId; // unescaped; without a ".desktop" suffix
    std::string launcher;      // "gnome", "flatpak", …; empty when the name has none
    // The path of the application's unit, from the start of `groupPath` up to and
    // including the unit's own step: what holds every process of the application, also
    // when the application made sub-groups of its own.
    std::string path;
    bool operator==(const ApplicationGroup&) const = default;
};

// The application of the deepest step of `groupPath` that is named like an application's
// unit; std::nullopt when there is none.
std::optional<ApplicationGroup> applicationGroupOf(std::string_view groupPath);

// A unit name with systemd's "\xNN" escapes turned back into bytes.
std::string unescapeUnitName(std::string_view text);

} // namespace processcore
