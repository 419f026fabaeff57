// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/SystemCalls.h"

#include <cstdio>
#include <sys/file.h>
#include <unistd.h>

namespace desktop {

// Hands each call to the global function and returns its result untouched, leaving errno for the
// caller to read. The leading :: keeps a method from finding itself by name: a plain flock(fd,
// operation) would recurse without end.
int SystemCalls::statx(int dirfd, const char* path, int flags, struct ::statx* out) const {
    return ::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, out);
}

int SystemCalls::mkdirat(int dirfd, const char* name, mode_t mode) const {
    return ::mkdirat(dirfd, name, mode);
}

int SystemCalls::unlinkat(int dirfd, const char* name, int flags) const {
    return ::unlinkat(dirfd, name, flags);
}

int SystemCalls::renameNoReplace(int fromDir, const char* from, int toDir, const char* to) const {
    return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
}

int SystemCalls::flock(int fd, int operation) const {
    return ::flock(fd, operation);
}

int SystemCalls::statvfs(const char* path, struct ::statvfs* out) const {
    return ::statvfs(path, out);
}

// Built once on the first call, even if threads race for it.
const SystemCalls& SystemCalls::real() {
    static const SystemCalls calls;
    return calls;
}

} // namespace desktop
