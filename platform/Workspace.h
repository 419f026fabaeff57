// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Workspace: handing things over to the desktop (settings panes, the file manager, URLs).
//
// Every call returns without waiting for the opened program. The settings pane and a URL
// answer at once whether their program could be started; false means nothing was
// opened and the caller takes its own failure path. Revealing a file asks the file
// manager and, failing that, the desktop's opener, which may take seconds or find no
// handler, so its answer comes later through a callback.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The settings pages the programs link to. A link names a page the way macOS addresses
// its System Settings ("x-apple.systempreferences:<pane>"): one fixed name per page, the
// same whatever desktop runs the program, so the programs and their tests never carry a
// desktop's module names. On Linux each maps to the desktop's nearest settings module,
// or to nothing where Linux has no such page.
namespace SettingsLinks {
inline constexpr std::string_view notifications =
    "x-apple.systempreferences:com.apple.Notifications-Settings.extension";
inline constexpr std::string_view focus =
    "x-apple.systempreferences:com.apple.Focus-Settings.extension";
inline constexpr std::string_view accessibility =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr std::string_view fullDiskAccess =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
inline constexpr std::string_view loginItems =
    "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
} // namespace SettingsLinks

class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens a settings page by its link (one of SettingsLinks). False when the link is
    // unknown, has no page on this desktop, or its program could not be started.
    virtual bool openSettingsPane(std::string_view link) = 0;
    // Whether this desktop has a program for the page of `link`, so that a view can hide
    // a button that could only fail. Without a way to know, it assumes one.
    virtual bool hasSettingsPane(std::string_view link) const {
        (void)link;
        return true;
    }
    // Shows `path` selected in the file manager; falls back to opening its folder.
    // Returns at once; `done` is called once, later, on the calling thread (which runs
    // an event loop), with whether either was shown.
    virtual void revealInFileManager(const std::string& path,
                                     std::function<void(bool shown)> done) = 0;
    // Opens a URL or a local folder with the desktop's default handler.
    virtual bool openUrl(const std::string& url) = 0;
};

} // namespace platform
