// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FolderEvents on Linux: one inotify watch for IN_CLOSE_WRITE and IN_MOVED_TO (plus the
// folder's own removal), an eventfd that interrupt() writes to, and a read lease
// (F_SETLEASE with F_RDLCK) as the probe for writers: the kernel grants it only while
// no process has the file open for writing. Leases need the caller to own the file (or
// CAP_LEASE) and a file system that supports them; elsewhere the probe is `unknown`.

#include "platform/FolderEvents.h"
#include "platform/UniqueFd.h"

namespace platform {

class LinuxFolderEvents final : public FolderEvents {
public:
    LinuxFolderEvents();
    Result<void, int> watch(const std::string& path) override;
    Result<std::vector<FolderEvent>, int> wait(std::chrono::milliseconds timeout) override;
    void interrupt() override;
    WriterProbe probeWriters(int dirFd, const std::string& name) const override;

private:
    UniqueFd inotify_;
    UniqueFd wake_;
    int watch_ = -1;
};

} // namespace platform
