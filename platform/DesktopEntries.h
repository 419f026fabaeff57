// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DesktopEntries: the applications installed for this user, read from freedesktop
// desktop entry files ("<id>.desktop" under $XDG_DATA_HOME/applications and each
// $XDG_DATA_DIRS/applications). A desktop-entry ID ("org.kde.kate") plays the role a
// bundle identifier plays elsewhere, and the entry file's path plays the bundle's path.
//
// Look-ups answer std::nullopt when no entry matches; they never fail otherwise.
// Hidden entries (Hidden=true) do not exist. Where two folders hold the same ID, the
// first in search order wins, as the freedesktop rules say.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopEntry {
    std::string id;   // "org.kde.kate" (file name without ".desktop"; sub-folders joined by "-")
    std::string path; // absolute path of the .desktop file
    std::string name; // Name, localized for the user's language where the entry has it
    std::string icon; // Icon: a theme icon name or an absolute path; may be empty
    std::string exec; // the program of Exec (its first word, unquoted); may be empty
    std::string startupWMClass; // StartupWMClass; may be empty
    bool noDisplay = false;     // NoDisplay=true
    bool operator==(const DesktopEntry&) const = default;
};

class DesktopEntries {
public:
    virtual ~DesktopEntries() = default;

    virtual std::optional<DesktopEntry> byId(std::string_view id) const = 0;
    // By X11 window class: StartupWMClass first, then an entry whose ID, or the last
    // dot-separated part of its ID, equals the class (compared case-insensitively).
    virtual std::optional<DesktopEntry> byWindowClass(std::string_view windowClass) const = 0;
    // By executable: an entry whose Exec program is that path, or whose Exec program's
    // file name equals the executable's file name.
    virtual std::optional<DesktopEntry> byExecutable(std::string_view executablePath) const = 0;
    virtual std::vector<DesktopEntry> all() const = 0;
};

} // namespace platform
