// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIo.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int FileCalls::openat(int dirFd, const char* path, int flags, mode_t mode) const {
    return ::openat(dirFd, path, flags, mode);
}

ssize_t FileCalls::write(int fd, const void* bytes, std::size_t count) const {
    return ::write(fd, bytes, count);
}

ssize_t FileCalls::pwrite(int fd, const void* bytes, std::size_t count, off_t offset) const {
    return ::pwrite(fd, bytes, count, offset);
}

int FileCalls::fsync(int fd) const {
    return ::fsync(fd);
}

int FileCalls::renameat(int fromDir, const char* from, int toDir, const char* to) const {
    return ::renameat(fromDir, from, toDir, to);
}

const FileCalls& FileCalls::real() {
    static const FileCalls calls;
    return calls;
}

namespace {

// Reads into out[done, end) until `end` is reached, the file ends, or (for a pseudo
// file) a read comes back short. Returns 0 or the errno.
int readInto(int fd, std::string& out, std::size_t& done, std::size_t end, bool stopAtShort) {
    while (done < end) {
        const ssize_t n = ::read(fd, out.data() + done, end - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        const bool shortRead = std::size_t(n) < end - done;
        done += std::size_t(n);
        if (stopAtShort && shortRead)
            break;
    }
    return 0;
}

} // namespace

Result<std::string, int> readWholeFile(int dirFd, const char* name, std::size_t limit, int flags,
                                       ReadKind kind) {
    // Non-blocking, so that opening a pipe or a device by that name cannot stall.
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags));
    if (!fd)
        return errno;
    std::string out;
    std::size_t done = 0;
    if (kind == ReadKind::Pseudo) {
        // One page holds every single-record file the suite reads; grow only when needed.
        out.resize(std::min<std::size_t>(limit + 1, 4096));
        for (;;) {
            const std::size_t before = done;
            if (const int error = readInto(fd.get(), out, done, out.size(), true))
                return error;
            if (done > limit)
                return fileTooLarge;
            if (done < out.size() || done == before)
                break;
            out.resize(std::min(limit + 1, out.size() * 2));
        }
        out.resize(done);
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    const auto size = std::size_t(st.st_size);
    if (size > limit)
        return fileTooLarge;
    out.resize(size);
    if (const int error = readInto(fd.get(), out, done, size, false))
        return error;
    out.resize(done); // a file that shrank while it was read ends where it ends
    return out;
}

Result<void, int> writeFileAtomically(int dirFd, std::string_view name, std::string_view bytes,
                                      mode_t mode, const FileCalls& calls,
                                      const std::function<int()>& beforeReplace) {
    // With a path, the folder is the part before the last "/".
    std::string folder;
    std::string leaf(name);
    if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) {
        folder.assign(name.substr(0, slash + 1));
        leaf.assign(name.substr(slash + 1));
    }
    if (leaf.empty() || leaf == "." || leaf == "..")
        return EISDIR;

    UniqueFd ownFolder;
    int folderFd = dirFd;
    if (!folder.empty()) {
        ownFolder.reset(calls.openat(dirFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (!ownFolder)
            return errno;
        folderFd = ownFolder.get();
    } else if (dirFd == AT_FDCWD) {
        ownFolder.reset(calls.openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (!ownFolder)
            return errno;
        folderFd = ownFolder.get();
    }

    // Hidden and not ending in the target's extension, so that a crash between writing
    // and renaming never leaves a file that a folder listing would take for a real one.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::string suffix;
        for (std::uint64_t r = random(), k = 0; k < 8; ++k, r /= 36)
            suffix += digits[r % 36];
        temporary = "." + leaf + "." + suffix + ".tmp";
        file.reset(calls.openat(folderFd, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file && errno != EEXIST)
            return errno;
    }
    if (!file)
        return EEXIST;

    const auto discard = [&](int error) -> Result<void, int> {
        file.reset();
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return error;
    };
    for (std::string_view rest = bytes; !rest.empty();) {
        const ssize_t n = calls.write(file.get(), rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return discard(errno);
        }
        if (n == 0)
            return discard(ENOSPC);
        rest.remove_prefix(std::size_t(n));
    }
    // The content reaches the disk before it takes the place of the earlier version.
    if (calls.fsync(file.get()) != 0)
        return discard(errno);
    if (const int error = file.close())
        return discard(error);
    if (beforeReplace) {
        if (const int error = beforeReplace())
            return discard(error);
    }
    if (calls.renameat(folderFd, temporary.c_str(), folderFd, leaf.c_str()) != 0)
        return discard(errno);
    // The rename itself is durable only once the folder is.
    if (calls.fsync(folderFd) != 0)
        return errno;
    return {};
}

} // namespace platform
