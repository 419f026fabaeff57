// SPDX-License-Identifier: GPL-3.0-or-later
// A pid that really comes back. In a private pid namespace (root only) the test lists a
// child, lets it end, and forks until the kernel hands the same pid to a newcomer running
// the same program; the row of the first child must then reach nobody: not the check,
// not the signal, not the watch of the end procedure.

#include "ProcessCore/EndProcedure.h"
#include "ProcessCore/ProcessActions.h"
#include "ProcessCore/ProcessSampler.h"
#include "platform/linux/LinuxProcessSource.h"
#include "testsupport/ManualTime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using processcore::ProcessActionError;
using processcore::ProcessActions::isAlive;
using processcore::ProcessActions::signal;
using processcore::ProcessActions::verify;

namespace {

// Exit statuses of the namespace's init, so that the test can tell what went wrong.
enum Outcome : int {
    held = 0,
    noProc = 10,
    notListed = 11,
    notReused = 12,
    checkPassed = 13,
    signalPassed = 14,
    thoughtAlive = 15,
    newcomerHit = 16,
    watchMissed = 17,
};

std::optional<processcore::ProcessRow> rowOf(const processcore::ProcessSnapshot& snapshot,
                                             pid_t pid) {
    for (const auto& r : snapshot.rows)
        if (r.pid() == pid)
            return r;
    return std::nullopt;
}

bool running(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

// Runs as pid 1 of a fresh pid namespace, with /proc of that namespace.
int asInitOfTheNamespace() {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return noProc;
    // After a wrap the kernel hands out pids from 300 on (RESERVED_PIDS), never the
    // small ones again: the first child takes one above that.
    int pidMax = 32768;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    std::ofstream("/proc/sys/kernel/ns_last_pid") << 1000;
    const pid_t first = fork();
    if (first == 0) {
        pause();
        _exit(0);
    }
    auto source = std::make_shared<platform::LinuxProcessSource>();
    processcore::ProcessSampler sampler(source, std::make_shared<platform::SystemClock>());
    const auto row = rowOf(sampler.sample({}), first);
    if (!row || !row->canEnd)
        return notListed;
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);

    // Pids are handed out in a cycle up to pid_max: start near its end, and fork until the
    // cycle brings the pid round again (each child that is not the one exits at once).
    std::ofstream("/proc/sys/kernel/ns_last_pid") << pidMax - 100;
    pid_t newcomer = -1;
    for (int forks = 0; forks < 2 * pidMax && newcomer < 0; ++forks) {
        const pid_t p = fork();
        if (p == 0) {
            if (getpid() == first)
                pause();
            _exit(0);
        }
        if (p == first)
            newcomer = p;
        else if (p > 0)
            waitpid(p, nullptr, 0);
    }
    if (newcomer < 0)
        return notReused;

    Outcome outcome = held;
    if (verify(*source, *row) != ProcessActionError::changed())
        outcome = checkPassed;
    else if (signal(*source, *row, true) != ProcessActionError::changed())
        outcome = signalPassed;
    else if (isAlive(*source, *row))
        outcome = thoughtAlive;
    if (outcome == held) {
        // The whole end procedure, as the window runs it.
        testsupport::ManualTime time;
        processcore::EndProcedure procedure(
            {source, nullptr, &time, [](std::function<void()> done) { done(); }});
        procedure.end({"t", *row, true});
        time.advance(std::chrono::seconds(3));
        if (procedure.notice() != ProcessActionError::changed().description())
            outcome = watchMissed;
    }
    if (outcome == held && !running(newcomer))
        outcome = newcomerHit;
    kill(newcomer, SIGKILL);
    waitpid(newcomer, nullptr, 0);
    return outcome;
}

} // namespace

TEST(PidReuse, TheRowOfAnEndedProcessNeverReachesTheNewcomerWithItsPid) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a private pid namespace needs root";
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
            _exit(100 + errno % 100);
        const pid_t init = fork();
        if (init == 0)
            _exit(asInitOfTheNamespace());
        int status = 0;
        waitpid(init, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int outcome = WEXITSTATUS(status);
    if (outcome >= 100)
        GTEST_SKIP() << "no private pid namespace here: " << std::strerror(outcome - 100);
    if (outcome == noProc)
        GTEST_SKIP() << "no private /proc could be mounted here";
    EXPECT_EQ(outcome, held);
}
