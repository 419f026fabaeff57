// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Workspace on Linux: settings modules of GNOME or KDE, the file manager over D-Bus
// (org.freedesktop.FileManager1), and xdg-open.
//
// Reveal asks the file manager without waiting for it (a file manager that is slow to
// start must not freeze the window); when it is absent or answers with an error, the
// file's folder is opened with xdg-open, whose exit status tells whether a handler
// took it (3 or 4: no handler, or it failed). An xdg-open still running after
// `openerGraceMilliseconds` has handed the folder to a program that stays in the foreground: that
// counts as shown.

#include "platform/Workspace.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

class LinuxWorkspace final : public Workspace {
public:
    struct Command {
        std::string program; // looked up in PATH when it has no "/"
        std::vector<std::string> arguments;
        bool operator==(const Command&) const = default;
    };

    bool openSettingsPane(std::string_view link) override;
    bool hasSettingsPane(std::string_view link) const override;
    static constexpr int openerGraceMilliseconds = 5000;

    void revealInFileManager(const std::string& path,
                             std::function<void(bool shown)> done) override;
    bool openUrl(const std::string& url) override;

    // The programs that can show a settings link, in order of preference; empty when
    // Linux has no such page (Full Disk Access, Accessibility) or the link is unknown.
    // The running desktop's own program comes first (XDG_CURRENT_DESKTOP).
    static std::vector<Command> settingsCommands(std::string_view link);
    // The same for the desktops named (upper case, as in XDG_CURRENT_DESKTOP).
    static std::vector<Command> settingsCommands(std::string_view link,
                                                 const std::vector<std::string>& desktops);
    // XDG_CURRENT_DESKTOP's names, upper-cased.
    static std::vector<std::string> desktopNames();
    // The first of `commands` whose program is installed, if any.
    static std::optional<Command> firstInstalled(const std::vector<Command>& commands);
};

} // namespace platform
