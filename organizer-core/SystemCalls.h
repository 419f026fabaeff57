// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system calls through which the organizer changes and inspects the file system.
// Each behaves exactly like the call it is named after: it returns -1 and sets errno
// on failure. Production code uses SystemCalls::real(); a test overrides single calls
// to make a step fail the way a disk, a race or a kernel would. The calls of the
// journal's writer (openat, write, fsync, renameat) come from platform::FileCalls, so
// that the same seam reaches into platform::writeFileAtomically.

#include "platform/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

namespace desktop {

class SystemCalls : public platform::FileCalls {
public:
    // statx(2) with the birth time asked for.
    virtual int statx(int dirfd, const char* path, int flags, struct ::statx* out) const;
    virtual int mkdirat(int dirfd, const char* name, mode_t mode) const;
    virtual int unlinkat(int dirfd, const char* name, int flags) const;
    // renameat2(…, RENAME_NOREPLACE): atomic, and EEXIST instead of replacing anything.
    // (FileCalls' renameat replaces its target: only the journal's own files use it.)
    virtual int renameNoReplace(int fromDir, const char* from, int toDir, const char* to) const;
    virtual int flock(int fd, int operation) const;
    virtual int statvfs(const char* path, struct ::statvfs* out) const;

    static const SystemCalls& real();
};

} // namespace desktop
