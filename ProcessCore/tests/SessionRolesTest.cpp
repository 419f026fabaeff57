// SPDX-License-Identifier: GPL-3.0-or-later
// The session's own components are protected by the role they play, whatever their
// program is called: window managers that no name table lists, on a private X display
// with its own session bus.

#include "ProcessCore/ProcessActions.h"
#include "ProcessCore/ProcessSampler.h"
#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/XvfbSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace std::chrono_literals;

namespace {

class SessionRoles : public ::testing::TestWithParam<const char*> {};

// A program of the test's own, reaped when the object goes.
struct Spawned {
    pid_t pid = -1;
    explicit Spawned(const char* program) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(program), nullptr};
        if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

TEST_P(SessionRoles, TheWindowManagerTheServerAndTheBusAreNeverEndable) {
    const testsupport::XvfbSession::Options options{.dbus = true};
    auto programs = testsupport::XvfbSession::programs(options);
    programs.push_back(GetParam());
    if (const auto missing = testsupport::requirePrograms(programs))
        GTEST_SKIP() << *missing;
    testsupport::XvfbSession x(options);
    ASSERT_TRUE(x.ok()) << x.error();
    const Spawned wm(GetParam());
    ASSERT_GT(wm.pid, 0);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return platform::displayRoles().windowManager == wm.pid; }, 10s))
        << GetParam() << " never took the window manager's selection";
    EXPECT_EQ(platform::displayRoles().server, x.processes().front());

    const auto source = std::make_shared<platform::LinuxProcessSource>();
    const auto roles = source->sessionComponents();
    for (const pid_t pid : x.processes()) // Xvfb and the bus daemon
        EXPECT_NE(std::find(roles.begin(), roles.end(), pid), roles.end()) << pid;
    EXPECT_NE(std::find(roles.begin(), roles.end(), wm.pid), roles.end());

    // Its program is named in no table, yet its row cannot be ended, and an action on
    // a row that claims otherwise is refused on the fresh reading.
    processcore::ProcessSampler sampler(source, std::make_shared<platform::SystemClock>());
    const auto snapshot = sampler.sample({});
    const auto row = std::find_if(snapshot.rows.begin(), snapshot.rows.end(),
                                  [&](const auto& r) { return r.pid() == wm.pid; });
    ASSERT_NE(row, snapshot.rows.end());
    EXPECT_FALSE(row->canEnd) << row->path;
    auto claimed = *row;
    claimed.canEnd = true;
    EXPECT_EQ(processcore::ProcessActions::signal(*source, claimed, true),
              processcore::ProcessActionError::protectedProcess());
    EXPECT_EQ(::kill(wm.pid, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, SessionRoles, ::testing::Values("openbox", "fluxbox"),
                         [](const auto& info) { return std::string(info.param); });
