// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private X display for the tests that need a real one: Xvfb on a free display
// number, optionally with the openbox window manager (EWMH: _NET_CLIENT_LIST,
// _NET_CLOSE_WINDOW), a tray host (trayer) and a D-Bus session bus. Everything it
// starts is stopped on destruction, and DISPLAY / DBUS_SESSION_BUS_ADDRESS are restored.
//
//     const testsupport::XvfbSession::Options options{.windowManager = true};
//     if (const auto missing = testsupport::requirePrograms(XvfbSession::programs(options)))
//         GTEST_SKIP() << *missing;                // skip visibly, never pass silently
//     testsupport::XvfbSession x(options);
//     ASSERT_TRUE(x.ok()) << x.error();           // installed but not starting: a failure

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class XvfbSession {
public:
    struct Options {
        bool windowManager = false;
        bool tray = false;
        bool dbus = false;
    };
    // The programs a session with `options` starts, for requirePrograms().
    static std::vector<std::string> programs(const Options& options);

    explicit XvfbSession(Options options);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; } // ":17"
    // The processes it started (Xvfb first), for tests of the session itself.
    const std::vector<pid_t>& processes() const { return children_; }

private:
    void stopAll();
    std::vector<pid_t> children_;
    std::string display_;
    std::string error_;
    std::string savedDisplay_, savedBus_;
    bool hadDisplay_ = false, hadBus_ = false;
};

} // namespace testsupport
