// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxSessionPrograms.h"

#include "platform/FileIo.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// Through syscall(): glibc 2.36's <sys/pidfd.h> has no C linkage guards.
int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int pidfd, int signal) {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Whether `pid` has a descriptor open on the file `file` describes.
bool hasOpen(pid_t pid, const struct stat& file) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (!fds)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        struct stat target {};
        if (entry->d_name[0] != '.' && ::fstatat(::dirfd(fds), entry->d_name, &target, 0) == 0 &&
            target.st_dev == file.st_dev && target.st_ino == file.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Whether the executable of `pid` is named `name` (also once replaced on the disk).
bool runs(pid_t pid, const std::string& name) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    std::string path(target, std::size_t(n));
    if (path.ends_with(" (deleted)"))
        path.resize(path.size() - 10);
    return path.substr(path.rfind('/') + 1) == name;
}

// The holder of the lock open at `lock` (described by `file`), by the pid it wrote, and
// a pidfd that pins that very process; {0, -} when nobody holds it or the pid written is
// not that of a process that runs `name` with the lock file open.
struct Holder {
    pid_t pid = 0;
    UniqueFd pidfd;
};

Holder identify(int lock, const struct stat& file, const std::string& name) {
    // Taken: nobody holds it. (A shared lock for a moment does not disturb a holder.)
    if (::flock(lock, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return {};
    char text[32] = {};
    const ssize_t n = ::pread(lock, text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    // The caller has the lock file open too, to look at it: a stale pid that is now the
    // caller's own is no holder either.
    if (pid <= 1 || pid == ::getpid())
        return {};
    // Opened before the checks: the process checked is the one signalled later, since a
    // pidfd never refers to a later process of the same pid.
    UniqueFd pidfd(pidfdOpen(pid_t(pid)));
    if (!pidfd || !hasOpen(pid_t(pid), file) || !runs(pid_t(pid), name))
        return {};
    return {pid_t(pid), std::move(pidfd)};
}

} // namespace

std::string desktopExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::string autostartEntryPath(const std::string& name) {
    return configFolder() + "/autostart/" + name;
}

int writeAutostartEntry(const std::string& path, const std::string& text) {
    // Each missing folder on the way (~/.config may not exist yet in a new home).
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    const auto written = writeFileAtomically(AT_FDCWD, path, text, 0644);
    return written ? 0 : written.error();
}

int removeAutostartEntry(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

bool autostartEntryExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

DetachedStart startDetached(const std::vector<std::string>& argv, const std::string& readyOption,
                            std::chrono::milliseconds timeout, int* error) {
    auto fail = [error](int code) {
        if (error)
            *error = code;
        return DetachedStart::notStarted;
    };
    // Everything is made before the fork: the children only make system calls.
    auto ready = makePipe();
    if (!ready)
        return fail(errno);
    // Above the three standard descriptors and the readiness one, so that moving them
    // into place clobbers nothing.
    UniqueFd readyEnd(::fcntl(ready->write.get(), F_DUPFD_CLOEXEC, 10));
    UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!readyEnd || !devNull)
        return fail(errno);
    const int nullFd = ::fcntl(devNull.get(), F_DUPFD_CLOEXEC, 10);
    devNull.reset(nullFd);
    if (!devNull)
        return fail(errno);
    ready->write.reset();
    std::vector<std::string> arguments = argv;
    arguments.push_back(readyOption + "3");
    std::vector<char*> args;
    for (auto& a : arguments)
        args.push_back(a.data());
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        return fail(errno);
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        // A caller that blocks or ignores signals for its own handling must not pass that
        // on: the program would not end on SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            ::signal(s, SIG_DFL);
        for (int fd : {0, 1, 2})
            ::dup2(devNull.get(), fd);
        ::dup2(readyEnd.get(), 3);
        ::syscall(SYS_close_range, 4U, ~0U, 0U);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    readyEnd.reset();
    devNull.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(EAGAIN);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return DetachedStart::timedOut;
        pollfd p{ready->read.get(), POLLIN, 0};
        const int n = ::poll(&p, 1, int(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return DetachedStart::timedOut;
        char buffer[64];
        const ssize_t got = ::read(ready->read.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return DetachedStart::ended;
        line.append(buffer, std::size_t(got));
        if (line.find('\n') != std::string::npos)
            return DetachedStart::ready;
    }
}

int lockHolderPid(const std::string& lockPath, const std::string& programName) {
    const UniqueFd lock(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat file {};
    if (!lock || ::fstat(lock.get(), &file) != 0)
        return 0;
    return int(identify(lock.get(), file, programName).pid);
}

LockHolderStop stopLockHolder(const std::string& lockPath, const std::string& programName,
                              std::chrono::milliseconds timeout) {
    const UniqueFd lock(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat file {};
    if (!lock || ::fstat(lock.get(), &file) != 0)
        return LockHolderStop::notRunning;
    const Holder holder = identify(lock.get(), file, programName);
    if (holder.pid == 0)
        return LockHolderStop::notRunning;
    if (pidfdSignal(holder.pidfd.get(), SIGTERM) != 0)
        return LockHolderStop::notRunning; // it ended meanwhile
    // A pidfd becomes readable when its process ends.
    pollfd p{holder.pidfd.get(), POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, int(timeout.count()))) < 0 && errno == EINTR) {
    }
    return n > 0 ? LockHolderStop::stopped : LockHolderStop::stillRunning;
}

} // namespace platform
