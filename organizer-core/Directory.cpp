// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/Directory.h"

#include <cerrno>

namespace desktop {

namespace {

using Kind = OrganizerError::Kind;

// Sockets, pipes and device nodes all end up as other.
EntryStatus::Type typeOf(std::uint16_t mode) {
    if (S_ISREG(mode))
        return EntryStatus::Type::regular;
    if (S_ISDIR(mode))
        return EntryStatus::Type::directory;
    if (S_ISLNK(mode))
        return EntryStatus::Type::symbolicLink;
    return EntryStatus::Type::other;
}

} // namespace

// Birth time, where the file system reports one, tells apart two objects that had the same inode
// number one after the other. Device 8:1 becomes (8 << 20) | 1 = 8388609.
FileIdentity identityOf(const struct ::statx& s) {
    FileIdentity identity;
    // The kernel's own 32-bit encoding; a major number above 11 bits wraps as it does
    // in the kernel's dev_t.
    identity.device = std::int32_t((std::uint32_t(s.stx_dev_major) << 20) | s.stx_dev_minor);
    identity.inode = s.stx_ino;
    // Without a birth time, 0 and 0: the same for every reading of the object.
    if (s.stx_mask & STATX_BTIME) {
        identity.birthSeconds = s.stx_btime.tv_sec;
        identity.birthNanoseconds = s.stx_btime.tv_nsec;
    }
    return identity;
}

// Lets through a single path component only, so a name cannot lead out of the folder. A NUL would
// cut the name short once it is passed on as a C string.
Expected<void> Directory::validate(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return OrganizerError::of(Kind::invalidPath);
    return {};
}

// Takes ownership of fd. It must directly follow the open call, because a negative fd is reported
// through errno, which a call in between could change.
Expected<Directory> Directory::wrap(int fd, const SystemCalls& calls) {
    if (fd < 0)
        return OrganizerError::system(Operation::openFolder, errno);
    platform::UniqueFd owned(fd);
    struct ::statx status {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so the identity belongs
    // to the folder that was opened even if its path now names another.
    if (calls.statx(fd, "", AT_EMPTY_PATH, &status) != 0) {
        // Saved first, since closing the descriptor may overwrite errno.
        const int code = errno;
        owned.reset(); // closed before the failure is reported
        return OrganizerError::system(Operation::readFolder, code);
    }
    return Directory(std::move(owned), identityOf(status), calls);
}

// Takes a whole path, so validate's single-component rule does not apply; a relative one starts at
// the working directory.
Expected<Directory> Directory::open(const std::string& path, const SystemCalls& calls) {
    if (path.find('\0') != std::string::npos)
        return OrganizerError::of(Kind::invalidPath);
    return wrap(calls.openat(AT_FDCWD, path.c_str(), openFlags, 0), calls);
}

// A missing child is an empty optional, not an error; other failures to open it are errors.
Expected<std::optional<Directory>> Directory::openChild(std::string_view name) const {
    if (auto valid = validate(name); !valid)
        return valid.error();
    const std::string child(name);
    const int fd = calls_->openat(fd_.get(), child.c_str(), openFlags, 0);
    if (fd < 0 && errno == ENOENT)
        return std::optional<Directory>();
    auto wrapped = wrap(fd, *calls_);
    if (!wrapped)
        return wrapped.error();
    return std::optional<Directory>(std::move(wrapped).value());
}

Expected<std::optional<EntryStatus>> Directory::status(std::string_view name) const {
    if (auto valid = validate(name); !valid)
        return valid.error();
    const std::string child(name);
    struct ::statx s {};
    // Describes a symbolic link itself, not its target, so a dangling link still has a status.
    if (calls_->statx(fd_.get(), child.c_str(), AT_SYMLINK_NOFOLLOW, &s) != 0) {
        if (errno == ENOENT)
            return std::optional<EntryStatus>();
        return OrganizerError::system(Operation::readFile, errno);
    }
    EntryStatus status;
    status.type = typeOf(s.stx_mode);
    status.identity = identityOf(s);
    status.modified = Timestamp::fromUnix(s.stx_mtime.tv_sec, s.stx_mtime.tv_nsec);
    status.bytes = std::int64_t(s.stx_size);
    return std::optional<EntryStatus>(status);
}

// True when the folder was made, false when the name was taken. A file or link of that name also
// gives EEXIST, so false does not promise a folder.
Expected<bool> Directory::makeChild(std::string_view name) const {
    if (auto valid = validate(name); !valid)
        return valid.error();
    const std::string child(name);
    if (calls_->mkdirat(fd_.get(), child.c_str(), 0755) == 0)
        return true;
    if (errno != EEXIST)
        return OrganizerError::system(Operation::makeFolder, errno);
    return false;
}

Expected<Directory::Removal> Directory::removeEmptyChild(std::string_view name,
                                                         const FileIdentity& expected) const {
    // status also validates the name, so an invalid one never reaches unlinkat.
    auto current = status(name);
    if (!current)
        return current.error();
    // A different object now under this name counts as absent too, and is left alone.
    if (!current->has_value() || (*current)->type != EntryStatus::Type::directory ||
        (*current)->identity != expected)
        return Removal::absent;
    // Between the check and the removal only an empty folder can be lost, never content:
    // the kernel refuses to remove a folder that holds anything.
    const std::string child(name);
    if (calls_->unlinkat(fd_.get(), child.c_str(), AT_REMOVEDIR) == 0)
        return Removal::removed;
    // POSIX allows either code for a folder that is not empty.
    if (errno == ENOTEMPTY || errno == EEXIST)
        return Removal::notEmpty;
    if (errno == ENOENT)
        return Removal::absent;
    return OrganizerError::system(Operation::removeFolder, errno);
}

// The entry keeps its name. Both ends are resolved from open descriptors, so renaming either
// folder meanwhile does not redirect the move.
Expected<void> Directory::moveChild(std::string_view name, const Directory& to) const {
    if (auto valid = validate(name); !valid)
        return valid;
    const std::string child(name);
    // No fallback of any kind: where the exclusive rename is refused, nothing moves.
    if (calls_->renameNoReplace(fd_.get(), child.c_str(), to.fd(), child.c_str()) != 0) {
        if (errno == EEXIST)
            return OrganizerError::of(Kind::destinationExists);
        return OrganizerError::system(Operation::moveFile, errno);
    }
    return {};
}

} // namespace desktop
