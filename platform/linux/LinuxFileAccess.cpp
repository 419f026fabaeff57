// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxFileAccess.h"

#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Gives the file the writer creates exactly `mode`, which the umask would trim.
class CreateWithMode final : public FileCalls {
public:
    explicit CreateWithMode(mode_t mode) : mode_(mode) {}
    int openat(int dirFd, const char* path, int flags, mode_t mode) const override {
        const int fd = FileCalls::openat(dirFd, path, flags, mode);
        // Should the owner's own file refuse it, the copy keeps the 0600 it was created
        // with: narrower than asked, never wider.
        if (fd >= 0 && (flags & O_CREAT) != 0)
            (void)::fchmod(fd, mode_);
        return fd;
    }

private:
    mode_t mode_;
};

} // namespace

FolderListing LinuxFileAccess::listFolder(const std::string& path) const {
    FolderListing listing;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            listing.names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) {
        listing.error = errno;
        listing.names.clear();
    }
    return listing;
}

bool LinuxFileAccess::exists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

FileContents LinuxFileAccess::readFile(const std::string& path, std::size_t limit) const {
    FileContents contents;
    auto bytes = readWholeFile(AT_FDCWD, path.c_str(), limit, O_NOFOLLOW);
    if (bytes)
        contents.bytes = std::move(bytes).value();
    else
        contents.error = bytes.error();
    return contents;
}

FileStamp LinuxFileAccess::stamp(const std::string& path) const {
    FileStamp stamp;
    // The coarse clock is the one file times are taken from: a time before its reading
    // now belongs to a tick that has ended.
    timespec before{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &before);
    struct stat st;
    if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        stamp.error = errno;
        return stamp;
    }
    auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = std::uint64_t(st.st_size);
    stamp.modifiedNs = ns(st.st_mtim);
    stamp.changedNs = ns(st.st_ctim);
    stamp.settled = std::max(stamp.modifiedNs, stamp.changedNs) < ns(before);
    return stamp;
}

int LinuxFileAccess::createFolders(const std::string& path) const {
    namespace fs = std::filesystem;
    if (path.empty())
        return ENOENT;
    const fs::path target = fs::path(path).lexically_normal();
    std::error_code error;
    // The folders that are missing get owner-only access, as they hold the user's private
    // data; an existing folder keeps its mode.
    std::vector<fs::path> missing;
    for (fs::path p = target; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    // Something other than a folder in the way fails with ENOTDIR.
    fs::create_directories(target, error);
    if (error)
        return error.value();
    if (!fs::is_directory(target, error))
        return error ? error.value() : ENOTDIR;
    for (const auto& folder : missing) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error)
            return error.value();
    }
    return 0;
}

int LinuxFileAccess::writeFileAtomically(const std::string& path, std::string_view bytes,
                                         FileSharing sharing) const {
    if (sharing == FileSharing::Private) {
        const auto written = platform::writeFileAtomically(AT_FDCWD, path, bytes, 0600);
        return written ? 0 : written.error();
    }
    // A replaced file keeps its permission bits, which the umask must not trim; a new
    // one gets what the umask leaves of 0666.
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        const CreateWithMode keep(existing.st_mode & 0777);
        const auto written = platform::writeFileAtomically(AT_FDCWD, path, bytes, 0600, keep);
        return written ? 0 : written.error();
    }
    const auto written = platform::writeFileAtomically(AT_FDCWD, path, bytes, 0666);
    return written ? 0 : written.error();
}

int LinuxFileAccess::rename(const std::string& from, const std::string& to) const {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int LinuxFileAccess::removeFile(const std::string& path) const {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

} // namespace platform
