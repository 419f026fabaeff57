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
// Every call opens its own connection, so the object may be used from any thread. With
// no display, there are no applications.

#include "platform/DesktopEntries.h"
#include "platform/RunningApplications.h"

#include <memory>
#include <string>

namespace platform {

class LinuxRunningApplications final : public RunningApplications {
public:
    // `display` empty: $DISPLAY.
    explicit LinuxRunningApplications(std::shared_ptr<const DesktopEntries> entries,
                                      std::string display = {});

    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    bool terminate(std::int32_t pid) override;

private:
    std::shared_ptr<const DesktopEntries> entries_;
    std::string display_;
};

} // namespace platform
