// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The suite's one whole-file reader and one atomic file writer, over open folder
// descriptors and single names (AT_FDCWD and a path work too).
//
// Errors are errno values. Nothing throws. A file larger than the caller's limit is an
// ordinary failure (fileTooLarge), never an allocation: a 40 GB sparse file costs one
// fstat.

#include "platform/Result.h"

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// The error of a file over the caller's limit.
inline constexpr int fileTooLarge = EFBIG;

// The system calls the writer makes, so that a test can make any step fail the way a
// full disk or a dying kernel would. Each behaves like the call it is named after:
// -1 (or a short count) and errno on failure.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int openat(int dirFd, const char* path, int flags, mode_t mode) const;
    virtual ssize_t write(int fd, const void* bytes, std::size_t count) const;
    virtual ssize_t pwrite(int fd, const void* bytes, std::size_t count, off_t offset) const;
    virtual int fsync(int fd) const;
    // renameat(2): replaces an existing target.
    virtual int renameat(int fromDir, const char* from, int toDir, const char* to) const;

    static const FileCalls& real();
};

enum class ReadKind {
    // A file whose size fstat tells: it is read up to the size it had when opened, so a
    // file that keeps growing is not followed.
    Regular,
    // A kernel pseudo-file (/proc, /sys) that reports size 0 and hands over one record
    // per read: the reading ends at the first short read or at the limit.
    Pseudo,
};

// The whole content of the regular file `name` in `dirFd`, at most `limit` bytes.
// Fails with the errno of the failed call, EISDIR or EINVAL for anything that is not a
// regular file (a pipe is never waited on), or fileTooLarge. Symbolic links are
// followed unless `flags` holds O_NOFOLLOW (ELOOP then).
Result<std::string, int> readWholeFile(int dirFd, const char* name, std::size_t limit,
                                       int flags = 0, ReadKind kind = ReadKind::Regular);

// Writes `bytes` to a hidden temporary in the same folder (".<name>.<random>.tmp",
// mode `mode`), fsyncs it, renames it over `name`, then fsyncs the folder: a reader
// sees the old file or the new one, never a part, and after success the new one
// survives a crash. On failure the temporary is removed and `name` is untouched; the
// error is the errno of the step that failed. Only when the last step, the folder's
// fsync, fails is the new file already in place (and the error still reported). `dirFd` must be a
// folder opened for reading (O_DIRECTORY), or AT_FDCWD with `name` a path.
// `beforeReplace`, when given, runs right before the rename, once the new content is on
// the disk: a non-zero errno from it abandons the write (the temporary is removed), so
// that a caller can check, as late as possible, that nobody replaced `name` meanwhile.
Result<void, int> writeFileAtomically(int dirFd, std::string_view name, std::string_view bytes,
                                      mode_t mode = 0600,
                                      const FileCalls& calls = FileCalls::real(),
                                      const std::function<int()>& beforeReplace = {});

} // namespace platform
