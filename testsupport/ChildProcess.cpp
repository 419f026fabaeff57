// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Forks children and reports how they ended, leaving -1 and 0 in the result when nothing could be
// learned. runInChild runs a callable in a copy of this process, and runUnprivileged chooses the
// user for it. runProgram executes another program instead, drains both its output pipes until
// they end or time runs out, and only then reaps it. readLine reads from a descriptor that stays
// the caller's.
ChildResult runInChild(const std::function<int()>& body, std::optional<uid_t> uid, gid_t gid) {
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        if (uid) {
            // The order matters: after setuid gives up root, the groups and the gid can no longer
            // be changed. A failure at any step exits before the body runs.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(*uid) != 0)
                _exit(125);
        }
        int status = 126;
        try {
            status = body();
        } catch (...) {
            // An exception must not unwind into the caller's frames, where the child would carry
            // on as a second copy of the test.
            status = 127;
        }
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be written twice. Only the low 8 bits arrive: a body returning 256
        // reads as 0.
        _exit(status);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {};
    }
    ChildResult r;
    if (WIFEXITED(status))
        r.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

ChildResult runUnprivileged(const std::function<int()>& body) {
    if (geteuid() == 0)
        return runInChild(body, unprivilegedUid, unprivilegedGid);
    return runInChild(body);
}

std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Recomputed each round, so interruptions and slow single bytes cannot stretch the
        // deadline. The cast truncates, so less than 1 ms left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char c;
        // Reading one byte at a time leaves whatever follows the newline in the pipe for the next
        // call.
        if (::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

ProgramOutput runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& unset, const std::vector<std::string>& set,
                         std::chrono::milliseconds timeout) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return {};
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return {};
    }
    // Everything the child needs is made before the fork: it only calls exec then.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::find(unset.begin(), unset.end(), name) == unset.end())
            environment.push_back(entry);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
    // These pointers refer into the strings of environment, which must not change from here until
    // the fork.
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held its own copies of the write ends, the reads below would never see end
    // of file.
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramOutput output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&output.out, &output.err};
    int open = 2;
    while (pid > 0 && open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR)
            break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[k]->append(buffer, std::size_t(n));
            } else {
                // poll ignores an entry with a negative descriptor, so the other pipe can still be
                // drained alone.
                fds[k].fd = -1;
                --open;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status))
            output.exitStatus = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            output.signal = WTERMSIG(status);
    }
    return output;
}

} // namespace testsupport
