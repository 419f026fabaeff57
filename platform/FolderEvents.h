// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FolderEvents: what a watcher of one folder learns from the system, namely which of
// the folder's entries were finished (closed after being written, or renamed into the
// folder) and whether any process still has a file open for writing.
//
// Creation is never reported: a file that has just been created is still being
// written. One instance watches at most one folder, never its subfolders. wait() may
// be woken early by interrupt(), which is safe to call from a signal handler or from
// another thread. Errors are errno values.

#include "platform/Result.h"

#include <chrono>
#include <string>
#include <vector>

namespace platform {

struct FolderEvent {
    enum class Kind {
        closedAfterWriting, // the entry `name` was closed by a process that wrote to it
        movedIn,            // the entry `name` was renamed into the folder
        overflow,           // events were lost: whatever changed must be found by a rescan
        folderGone,         // the watched folder was removed or moved away
    };
    Kind kind = Kind::closedAfterWriting;
    std::string name; // one path component; empty for overflow and folderGone
    bool operator==(const FolderEvent&) const = default;
};

enum class WriterProbe {
    none,    // no process has the file open for writing
    writing, // some process has it open for writing
    unknown, // the system cannot tell (no lease support, or not allowed to ask)
};

class FolderEvents {
public:
    virtual ~FolderEvents() = default;
    // Starts watching the folder at `path`, not following a symbolic link in its place;
    // a watch held before ends.
    virtual Result<void, int> watch(const std::string& path) = 0;
    // The events that arrived, waiting up to `timeout` for the first (a negative timeout
    // waits until an event or interrupt()). Empty after a timeout or an interrupt.
    virtual Result<std::vector<FolderEvent>, int> wait(std::chrono::milliseconds timeout) = 0;
    // Wakes the current or the next wait().
    virtual void interrupt() = 0;
    // Whether a process holds the regular file `name` in the folder `dirFd` open for
    // writing. A name that is no regular file, or is gone, is `none`: nothing writes it.
    virtual WriterProbe probeWriters(int dirFd, const std::string& name) const = 0;
};

} // namespace platform
