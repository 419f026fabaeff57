// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/ChildProcess.h"
#include "platform/UniqueFd.h"
#include "testsupport/TempDir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs small lambdas in child processes and checks what comes back: the returned int becomes the
// exit status, and a fatal signal is reported separately. The second test encodes its verdict in
// that int, because the parent would not see an assertion that failed in the child.
TEST(ChildProcess, ReportsExitStatusAndSignal) {
    EXPECT_EQ(testsupport::runInChild([] { return 7; }).exitStatus, 7);
    const auto killed = testsupport::runInChild([] {
        raise(SIGKILL);
        return 0;
    });
    // A child killed by a signal has no exit code; -1 lies outside the 0 to 255 a real one can
    // take.
    EXPECT_EQ(killed.exitStatus, -1);
    EXPECT_EQ(killed.signal, SIGKILL);
}

TEST(ChildProcess, UnprivilegedChildIsDeniedAPrivateFile) {
    testsupport::TempDir dir;
    const auto secret = dir.write("secret.txt", "x");
    chmod(secret.c_str(), 0600);
    // Other users may enter the folder, so a refusal can only come from the file's own 0600 mode.
    chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(access(secret.c_str(), R_OK), 0);
    const auto result = testsupport::runUnprivileged([&] {
        const platform::UniqueFd fd(open(secret.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd)
            return 1;
        return errno == EACCES ? 0 : 2;
    });
    if (geteuid() != 0 && getuid() != 0)
        EXPECT_EQ(result.exitStatus, 1) << "the test's own user owns the file and may read it";
    else
        EXPECT_EQ(result.exitStatus, 0) << "a child dropped from root must get EACCES";
}
