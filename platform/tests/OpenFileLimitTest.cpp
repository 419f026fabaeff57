// SPDX-License-Identifier: GPL-3.0-or-later
// The open-file limit: raised to the hard limit for the program, put back for the
// programs it starts. In a test executable of its own, since it changes the limit of
// the whole process.

#include "platform/linux/OpenFileLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

rlimit openFiles() {
    rlimit files{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    return files;
}

// The soft limit a child sees after restoreOpenFileLimitInChild, or -1.
long long softLimitInChild() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        platform::restoreOpenFileLimitInChild();
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        const auto soft = static_cast<long long>(files.rlim_cur);
        const bool written = ::write(pipeFds[1], &soft, sizeof soft) == sizeof soft;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    long long soft = -1;
    if (child < 0 || ::read(pipeFds[0], &soft, sizeof soft) != sizeof soft)
        soft = -1;
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return soft;
}

TEST(OpenFileLimit, RaisedToTheHardLimitAndPutBackInChildren) {
    // Start from a low soft limit, as a desktop session usually gives.
    rlimit start = openFiles();
    if (start.rlim_max != RLIM_INFINITY && start.rlim_max <= 512)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    start.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &start), 0);

    // Before raising, a child keeps what it inherits.
    EXPECT_EQ(softLimitInChild(), 512);

    platform::raiseOpenFileLimit();
    const rlimit raised = openFiles();
    if (start.rlim_max == RLIM_INFINITY) {
        // Linux refuses an unlimited soft limit on open files: nothing changes.
        EXPECT_EQ(raised.rlim_cur, 512u);
        return;
    }
    EXPECT_EQ(raised.rlim_cur, start.rlim_max);
    EXPECT_EQ(raised.rlim_max, start.rlim_max);
    EXPECT_EQ(softLimitInChild(), 512);

    // A second call changes nothing, and keeps what children get.
    platform::raiseOpenFileLimit();
    EXPECT_EQ(openFiles().rlim_cur, start.rlim_max);
    EXPECT_EQ(softLimitInChild(), 512);
}

} // namespace
