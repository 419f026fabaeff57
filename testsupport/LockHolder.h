// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real second process that holds an exclusive flock(2) on a file until the object
// goes: how a test makes a lock "taken by someone else" (flock locks of one process
// never conflict with the tests' own in the way another process's do).

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class LockHolder {
public:
    // Creates `lockFile` if needed; locked() tells whether the child got the lock.
    explicit LockHolder(const std::string& lockFile) {
        auto ready = platform::makePipe();
        auto release = platform::makePipe();
        if (!ready || !release)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            release->write.reset(); // so that the parent's close ends the read below
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            if (::write(ready->write.get(), &ok, 1) != 1)
                _exit(2);
            char byte;
            while (::read(release->read.get(), &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0); // the lock goes with the process
        }
        release_ = std::move(release->write);
        ready->write.reset();
        char ok = 'n';
        locked_ = pid_ > 0 && ::read(ready->read.get(), &ok, 1) == 1 && ok == 'y';
    }
    ~LockHolder() {
        release_.reset(); // the child's read returns and it exits
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    platform::UniqueFd release_;
    bool locked_ = false;
};

} // namespace testsupport
