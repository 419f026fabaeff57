#include "platform/linux/LinuxFileAccess.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace platform {

namespace {

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

int writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += std::size_t(n);
    }
    return 0;
}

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

FileContents LinuxFileAccess::readFile(const std::string& path) const {
    FileContents contents;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) {
        contents.error = errno;
        return contents;
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0) {
        contents.error = errno;
        return contents;
    }
    if (!S_ISREG(st.st_mode)) {
        contents.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return contents;
    }
    // Read straight into the result. The size is a hint: a file that grows or shrinks
    // while it is read is read to its end.
    std::size_t size = std::size_t(st.st_size) + 1;
    contents.bytes.resize(size);
    std::size_t done = 0;
    for (;;) {
        if (done == size) {
            size = size * 2 + 4096;
            contents.bytes.resize(size);
        }
        const ssize_t n = ::read(file.fd, contents.bytes.data() + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            contents.error = errno;
            contents.bytes.clear();
            return contents;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    contents.bytes.resize(done);
    return contents;
}

int LinuxFileAccess::createFolders(const std::string& path) const {
    if (path.empty())
        return ENOENT;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (int e = createFolders(path.substr(0, slash)))
            return e;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int LinuxFileAccess::writeFileAtomically(const std::string& path, std::string_view bytes) const {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return EISDIR;
    std::string temporary = folder + (folder.back() == '/' ? "" : "/") + "." + name + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.fd < 0)
        return errno;
    int error = writeAll(file.fd, bytes);
    if (error == 0 && ::fsync(file.fd) != 0)
        error = errno;
    if (error == 0 && ::close(file.fd) != 0)
        error = errno;
    file.fd = -1;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // Make the rename itself durable.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return 0;
}

int LinuxFileAccess::rename(const std::string& from, const std::string& to) const {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int LinuxFileAccess::removeFile(const std::string& path) const {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

} // namespace platform
