#pragma once
// The system calls through which the organizer changes and inspects the file system.
// Each behaves exactly like the call it is named after: it returns -1 and sets errno
// on failure. Production code uses SystemCalls::real(); a test overrides single calls
// to make a step fail the way a disk, a race or a kernel would.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace desktop {

class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    virtual int openat(int dirfd, const char* path, int flags, mode_t mode) const;
    // statx(2) with the birth time asked for.
    virtual int statx(int dirfd, const char* path, int flags, struct ::statx* out) const;
    virtual int mkdirat(int dirfd, const char* name, mode_t mode) const;
    // renameat2(…, RENAME_NOREPLACE): atomic, and EEXIST instead of replacing anything.
    virtual int renameNoReplace(int fromDir, const char* from, int toDir, const char* to) const;
    // A plain renameat(2), which replaces its target: only for the journal's own files.
    virtual int renameReplacing(int fromDir, const char* from, int toDir, const char* to) const;
    virtual int flock(int fd, int operation) const;

    static const SystemCalls& real();
};

// Owns one descriptor and closes it on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

} // namespace desktop
