// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RunningApplications on an X display, through EWMH.
//
// With a window manager (one that announces itself through _NET_SUPPORTING_WM_CHECK),
// the applications are the processes of the windows in _NET_CLIENT_LIST; without one,
// of the mapped top-level windows. A window's process is the pid of its client
// connection as the X server reports it (X-Resource QueryClientIds, local clients
// only), else its _NET_WM_PID; a window with neither is skipped. A window whose
// WM_CLIENT_MACHINE names another host is skipped: its pid is not ours.
// Each process is one application, in the order its first window is listed. Its name
// and bundle location come from the matching desktop entry (by window class, then by
// executable); without an entry, the name is the window's title. A process whose only
// windows are panels or desktops (_NET_WM_WINDOW_TYPE_DOCK / _DESKTOP) is not regular.
//
// The quit request closes each of the application's windows the way a user would:
// _NET_CLOSE_WINDOW through the window manager, or WM_DELETE_WINDOW to windows that
// accept it when there is no window manager.
//
// The list of running applications keeps one connection for the object's life: it
// watches the root window's properties (the client list, the window manager's check)
// and the top-level windows coming and going, and reads the windows again only after
// such a change; one round trip per call makes sure every change made before the call
// has been seen. A connection that fails is replaced on the next call. The other calls
// open a connection of their own. Every call may be made from any thread. With no
// display, there are no applications.

#include "platform/DesktopEntries.h"
#include "platform/RunningApplications.h"

#include <memory>
#include <mutex>
#include <string>

namespace platform {

class LinuxRunningApplications final : public RunningApplications {
public:
    // `display` empty: $DISPLAY.
    explicit LinuxRunningApplications(std::shared_ptr<const DesktopEntries> entries,
                                      std::string display = {});
    ~LinuxRunningApplications() override;
    LinuxRunningApplications(const LinuxRunningApplications&) = delete;
    LinuxRunningApplications& operator=(const LinuxRunningApplications&) = delete;

    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    bool terminate(std::int32_t pid) override;

private:
    struct Watch;
    std::shared_ptr<const DesktopEntries> entries_;
    std::string display_;
    std::mutex mutex_;
    std::unique_ptr<Watch> watch_;
};

// The processes behind the display itself: the X server (the peer of a local
// connection) and the window manager (the owner of the selection WM_S<screen>, else of
// EWMH's check window, as X-Resource names its client). 0 where unknown. `display`
// empty: $DISPLAY.
struct DisplayRoles {
    std::int32_t server = 0;
    std::int32_t windowManager = 0;
};
DisplayRoles displayRoles(const std::string& display = {});

// The same, asked again and again over one connection kept open (replaced when it
// fails): two round trips per reading. Every call may be made from any thread.
class DisplayRolesReader {
public:
    explicit DisplayRolesReader(std::string display = {});
    ~DisplayRolesReader();
    DisplayRoles read();

private:
    struct State;
    std::string display_;
    std::mutex mutex_;
    std::unique_ptr<State> state_;
};

} // namespace platform
