// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxFolderEvents.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

LinuxFolderEvents::LinuxFolderEvents()
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Result<void, int> LinuxFolderEvents::watch(const std::string& path) {
    if (!inotify_ || !wake_)
        return errno != 0 ? errno : EMFILE;
    if (watch_ >= 0) {
        (void)::inotify_rm_watch(inotify_.get(), watch_);
        watch_ = -1;
    }
    // Creation is left out on purpose: only a finished file is worth a look.
    const std::uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), mask);
    if (wd < 0)
        return errno;
    watch_ = wd;
    return {};
}

Result<std::vector<FolderEvent>, int> LinuxFolderEvents::wait(std::chrono::milliseconds timeout) {
    std::vector<FolderEvent> events;
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int wait = timeout.count() < 0 ? -1 : int(std::min<long long>(timeout.count(), INT_MAX));
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0)
        return errno == EINTR ? Result<std::vector<FolderEvent>, int>(events)
                              : Result<std::vector<FolderEvent>, int>(errno);
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)::read(wake_.get(), &count, sizeof count);
    }
    if (!(fds[0].revents & POLLIN))
        return events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                break;
            return errno;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                events.push_back({FolderEvent::Kind::overflow, {}});
            } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                if (event->wd == watch_)
                    events.push_back({FolderEvent::Kind::folderGone, {}});
            } else if (event->len > 0 && event->wd == watch_) {
                const std::string name(event->name, ::strnlen(event->name, event->len));
                events.push_back({(event->mask & IN_MOVED_TO)
                                      ? FolderEvent::Kind::movedIn
                                      : FolderEvent::Kind::closedAfterWriting,
                                  name});
            }
        }
    }
    return events;
}

void LinuxFolderEvents::interrupt() {
    // Only write(2): this runs inside signal handlers.
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

WriterProbe LinuxFolderEvents::probeWriters(int dirFd, const std::string& name) const {
    // O_NONBLOCK: a lease break or a FIFO in the file's place must never make us wait.
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT || errno == ELOOP ? WriterProbe::none : WriterProbe::unknown;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return WriterProbe::none;
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        // Held for no longer than this: a writer that opens the file now is not delayed
        // by a lease break.
        (void)::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return WriterProbe::none;
    }
    // EAGAIN: the file is open for writing somewhere. EACCES: not our file and no
    // CAP_LEASE; EINVAL: no lease support here (or leases switched off).
    return errno == EAGAIN ? WriterProbe::writing : WriterProbe::unknown;
}

} // namespace platform
