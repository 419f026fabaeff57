#include "testsupport/ChildProcess.h"

#include <cerrno>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ChildResult runInChild(const std::function<int()>& body, std::optional<uid_t> uid, gid_t gid) {
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        if (uid) {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(*uid) != 0)
                _exit(125);
        }
        int status = 126;
        try {
            status = body();
        } catch (...) {
            status = 127;
        }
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
        if (::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace testsupport
