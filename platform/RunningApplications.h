// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RunningApplications: the applications the user has running, as the desktop sees
// them, and the application's own quit request.
//
// An application is one process that shows windows to the user. Its bundle location is
// the path of its desktop entry file when one matches (see DesktopEntries), absent
// otherwise. Without a desktop to ask (no display), the list is empty and no
// application is found, so callers take their path for ordinary processes.
//
// The system implementation is LinuxRunningApplications (platform/linux), over X11
// and EWMH; tests use a fake.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> localizedName; // absent when the desktop gives no name
    std::optional<std::string> bundlePath;    // the desktop entry file, when one matches
    bool isRegular =
        false; // an ordinary application with windows of its own (not a panel or desktop)
    bool isTerminated = false; // it has already ended
    bool operator==(const RunningApplication&) const = default;
};

class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    // Every running application, one entry per process, in the desktop's order.
    virtual std::vector<RunningApplication> runningApplications() = 0;

    // The running application of this process, if it is one.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;

    // Asks the application of this process to quit (it closes its windows the way the
    // user would, so it may still ask about unsaved work). True when the request could
    // be sent; false when there is no such application or nothing could be delivered.
    virtual bool terminate(std::int32_t pid) = 0;
};

// The desktop's running applications (LinuxRunningApplications on Linux, using the
// user's desktop entries and $DISPLAY).
std::unique_ptr<RunningApplications> systemRunningApplications();

} // namespace platform
