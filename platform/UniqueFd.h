// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UniqueFd: the one owner of a file descriptor in the suite. It closes what it holds on
// every path out of a scope; moving it hands the descriptor on.

#include <cerrno>
#include <unistd.h>

#include <fcntl.h>
#include <optional>
#include <utility>

namespace platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives up ownership without closing.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes what is held (its error, if any, is lost: use close() where it matters) and
    // takes `fd`.
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes the descriptor and reports close(2)'s result, for writers that must know
    // that their data reached the file: 0, or the errno.
    int close() {
        if (fd_ < 0)
            return 0;
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

// The two ends of a pipe, both close-on-exec, so that a child started by fork and exec
// keeps only the end it moves onto a descriptor of its own.
struct Pipe {
    UniqueFd read, write;
};

// A new pipe, or std::nullopt with errno set.
inline std::optional<Pipe> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

} // namespace platform
