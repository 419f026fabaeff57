// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running a piece of a test in a child process, optionally as another user. Root
// ignores file permissions, so a test of "permission denied" runs its body in a child
// that has dropped to an unprivileged uid.
//
// The child is forked from the test process: keep its body to plain system calls and
// file work (no Qt event loop, no new threads). Its return value is its exit status.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct ChildResult {
    int exitStatus = -1; // the child's exit status, or -1 when it did not exit normally
    int signal = 0;      // the signal that ended it, if one did
};

// The user a dropped child runs as ("nobody", 65534:65534).
inline constexpr uid_t unprivilegedUid = 65534;
inline constexpr gid_t unprivilegedGid = 65534;

// Runs `body` in a child; with `uid`, the child first drops its supplementary groups,
// its gid and its uid to (uid, gid). Needs root to drop; otherwise the child exits 125.
ChildResult runInChild(const std::function<int()>& body, std::optional<uid_t> uid = std::nullopt,
                       gid_t gid = unprivilegedGid);

// Runs `body` as a user who is denied what file permissions deny: as "nobody" when
// the test runs as root, else as the test's own user.
ChildResult runUnprivileged(const std::function<int()>& body);

// One line (without its "\n") that a child writes to the pipe `fd`, within `timeout`;
// std::nullopt when the time runs out or the pipe ends first.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout);

// What a program that ran to its end wrote, and how it ended.
struct ProgramOutput {
    int exitStatus = -1; // -1 when it did not exit normally (see signal) or could not start
    int signal = 0;      // the signal that ended it, if one did (SIGKILL after the timeout)
    std::string out, err;
};

// Runs `program` with `arguments` and this process's environment, less the variables
// named in `unset` and with `set` ("NAME=value") added; killed after `timeout`.
ProgramOutput runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& unset = {},
                         const std::vector<std::string>& set = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace testsupport
