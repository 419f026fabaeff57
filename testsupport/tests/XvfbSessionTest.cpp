// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/XvfbSession.h"
#include "testsupport/RequirePrograms.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {
// Tells whether the root window of the current display carries the named property. Each call opens
// its own connection, so it follows DISPLAY as it is at that moment; a failed connection counts as
// not found.
bool rootProperty(const char* name) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr); // uses DISPLAY
    // xcb_connect returns an object even on failure, so the error has to be asked for, and the
    // object still has to be released with xcb_disconnect.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The 0 is only_if_exists: an unknown name gets a new atom, and the absence then shows up in
    // the property lookup.
    auto* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    // One 32-bit unit is enough, as only the type is looked at: the server answers XCB_NONE for a
    // property that is not set.
    auto* prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_ANY, 0, 1), nullptr);
    const bool found = prop && prop->type != XCB_NONE;
    free(prop);
    free(atom);
    xcb_disconnect(c);
    return found;
}
} // namespace

TEST(XvfbSession, StartsADisplayWithAWindowManagerAndStopsIt) {
    const char* before = std::getenv("DISPLAY");
    // Copied now, because the session replaces DISPLAY and the old pointer may then be stale.
    const std::string saved = before ? before : "";
    std::vector<pid_t> started;
    const testsupport::XvfbSession::Options options{.windowManager = true, .dbus = true};
    if (const auto missing =
            testsupport::requirePrograms(testsupport::XvfbSession::programs(options)))
        GTEST_SKIP() << *missing;
    {
        testsupport::XvfbSession x(options);
        ASSERT_TRUE(x.ok()) << x.error();
        // Kept beyond the block so that the pids can be probed after x is destroyed.
        started = x.processes();
        EXPECT_EQ(started.size(), 3u); // Xvfb, dbus-daemon, openbox
        EXPECT_EQ(std::getenv("DISPLAY"), x.display());
        EXPECT_TRUE(rootProperty("_NET_SUPPORTING_WM_CHECK")); // openbox runs
        EXPECT_TRUE(rootProperty("_NET_CLIENT_LIST"));         // and manages new windows
        EXPECT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    }
    EXPECT_EQ(before ? std::string(std::getenv("DISPLAY")) : std::string(), saved);
    // Every process it started is ended and reaped. (Connecting to the old display
    // number proves nothing: a parallel test may already have started a server there.)
    for (pid_t pid : started) {
        // Cleared so that an ESRCH left over from the previous pid cannot satisfy the check.
        errno = 0;
        // Signal 0 delivers nothing and only tests that the pid exists. A zombie would still be
        // found, so ESRCH shows the process was reaped as well as ended.
        EXPECT_EQ(kill(pid, 0), -1) << pid;
        EXPECT_EQ(errno, ESRCH) << pid;
    }
}

TEST(XvfbSession, BareServerHasNoWindowManager) {
    if (const auto missing = testsupport::requirePrograms(testsupport::XvfbSession::programs({})))
        GTEST_SKIP() << *missing;
    testsupport::XvfbSession x({});
    ASSERT_TRUE(x.ok()) << x.error();
    EXPECT_FALSE(rootProperty("_NET_SUPPORTING_WM_CHECK"));
}
