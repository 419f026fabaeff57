// SPDX-License-Identifier: GPL-3.0-or-later
#include "pelmora-recorder/RecorderLock.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>

namespace pelmora {

std::optional<std::string> recorderLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::nullopt;
    return std::string(runtime) + "/pelmora-recorder.lock";
}

bool recorderIsRunning() {
    const auto path = recorderLockPath();
    if (!path)
        return false;
    const platform::UniqueFd lock(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock)
        return false;
    // A shared lock is refused only while the recorder holds its exclusive one; taking
    // it for a moment disturbs nothing (the recorder takes its lock once, at start).
    return ::flock(lock.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

} // namespace pelmora
