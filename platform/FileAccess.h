// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FileAccess: whole-file reads and writes, folder listings and the few folder
// operations the notification archive and its event streams need.
//
// Paths are plain strings. Failures carry the errno of the system call that failed
// (ENOENT, EACCES, EPERM, ENOTDIR, …); 0 means success. Nothing throws. The Linux
// implementation is LinuxFileAccess (platform/linux); tests may substitute a fake that
// serves any world they need.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FolderListing {
    int error = 0;                  // errno, 0 on success
    std::vector<std::string> names; // entries other than "." and "..", in no given order
};

// What a file is, as far as telling whether it changed since it was last looked at: the
// same identity, size and times mean the same bytes, unless the file was written within the
// clock tick in which its times were taken (see `settled`).
struct FileStamp {
    int error = 0; // errno, 0 on success
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0; // last modification, nanoseconds since the Unix epoch
    std::int64_t changedNs = 0;  // last status change, likewise
    // Whether the file's times were already in the past when they were read: a file that
    // is written again within the same clock tick keeps its times, so a stamp taken in
    // that tick may stay equal while the bytes change.
    bool settled = false;

    bool sameFile(const FileStamp& o) const {
        return error == 0 && o.error == 0 && device == o.device && inode == o.inode &&
               size == o.size && modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
};

struct FileContents {
    int error = 0;     // errno, 0 on success
    std::string bytes; // the whole file
};

// Who may read a file that writeFileAtomically writes.
enum class FileSharing {
    // The owner alone (0600), whatever a replaced file allowed: the user's own data.
    Private,
    // A new file as the user's umask allows (0666 & ~umask); a replaced file keeps its
    // mode. For files made to be handed on, such as exports.
    Shared,
};

class FileAccess {
public:
    virtual ~FileAccess() = default;

    // The names in the folder at `path`. Fails with ENOENT when it is missing, EACCES or
    // EPERM when it may not be read, ENOTDIR when it is not a folder.
    virtual FolderListing listFolder(const std::string& path) const = 0;
    // Whether something exists at `path` (following symbolic links).
    virtual bool exists(const std::string& path) const = 0;
    // The whole content of the regular file at `path`, which may hold at most `limit`
    // bytes: a larger file fails with fileTooLarge (platform/FileIo.h) before anything is
    // read. Anything that is not a regular file (a folder, a pipe, a device) fails with
    // EISDIR or EINVAL and is never waited on. A symbolic link as the last part of `path`
    // is not followed and fails with ELOOP: whoever may write the folder must not make
    // the program read (and show) a file that it points to.
    virtual FileContents readFile(const std::string& path, std::size_t limit) const = 0;
    // The stamp of whatever is at `path`, without following a symbolic link there. The
    // default gives ENOSYS: a caller that cannot tell whether a file changed reads it again.
    virtual FileStamp stamp(const std::string& path) const {
        (void)path;
        FileStamp unknown;
        unknown.error = ENOSYS;
        return unknown;
    }

    // Creates the folder and any missing parents (0700); an existing folder is fine,
    // something else in the way fails with ENOTDIR.
    virtual int createFolders(const std::string& path) const = 0;
    // Writes `bytes` to a temporary file in the same folder whose name begins with ".",
    // flushes it to the disk, then renames it over `path`: a reader sees the old file or
    // the new one, never a part. On failure the temporary file is removed and `path` is
    // untouched. `sharing` sets the new file's mode.
    virtual int writeFileAtomically(const std::string& path, std::string_view bytes,
                                    FileSharing sharing = FileSharing::Private) const = 0;
    // rename(2) within one file system; replaces an existing `to`.
    virtual int rename(const std::string& from, const std::string& to) const = 0;
    // Removes a file (not a folder).
    virtual int removeFile(const std::string& path) const = 0;
};

} // namespace platform
