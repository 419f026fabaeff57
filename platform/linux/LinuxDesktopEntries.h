// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DesktopEntries on Linux: reads the desktop entry files once, at construction.

#include "platform/DesktopEntries.h"

namespace platform {

class LinuxDesktopEntries final : public DesktopEntries {
public:
    // Reads $XDG_DATA_HOME (default ~/.local/share) and $XDG_DATA_DIRS (default
    // /usr/local/share:/usr/share), localizing Name for LC_ALL / LC_MESSAGES / LANG.
    LinuxDesktopEntries();
    // Reads exactly the given data folders ("<dir>/applications" each, first wins),
    // localizing Name for `localeName` ("zh_CN.UTF-8", "de_DE@euro", or empty).
    LinuxDesktopEntries(const std::vector<std::string>& dataDirs, const std::string& localeName);

    std::optional<DesktopEntry> byId(std::string_view id) const override;
    std::optional<DesktopEntry> byWindowClass(std::string_view windowClass) const override;
    std::optional<DesktopEntry> byExecutable(std::string_view executablePath) const override;
    std::vector<DesktopEntry> all() const override;

    // Whether "<id>.desktop" is a file in one of the applications folders ($XDG_DATA_HOME
    // and $XDG_DATA_DIRS, read at each call, so that an entry installed later counts).
    // An id that is empty, holds "/" or begins with "." names no entry.
    static bool installed(std::string_view id);
    // The data folders searched, in order: $XDG_DATA_HOME (default ~/.local/share), then
    // $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
    static std::vector<std::string> dataDirs();

    // Parses one desktop entry file's text; nullopt when it is no visible application
    // entry (no [Desktop Entry] group, Type other than Application, Hidden=true).
    static std::optional<DesktopEntry> parse(std::string_view text, const std::string& localeName);

private:
    std::vector<DesktopEntry> entries_;
};

} // namespace platform
