// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/OpenFileLimit.h"

#include <sys/resource.h>

namespace platform {

namespace {

// Written once before other threads start; read in children after fork.
rlimit startLimit{};
bool raised = false;

} // namespace

void raiseOpenFileLimit() {
    rlimit files{};
    if (raised || ::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max)
        return;
    const rlimit before = files;
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    startLimit = before;
    raised = true;
}

void restoreOpenFileLimitInChild() {
    if (raised)
        ::setrlimit(RLIMIT_NOFILE, &startLimit);
}

} // namespace platform
