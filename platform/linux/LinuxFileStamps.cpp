/*
 * Captures a file's device, inode, size and modification and change times through stat(2), which
 * follows symbolic links; a failed call gives nullopt without telling why.
 */
#include "platform/linux/LinuxFileStamps.h"

#include <sys/stat.h>

namespace platform {

namespace {

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

std::optional<FileStamp> LinuxFileStamps::stamp(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                     nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

} // namespace platform
