#pragma once
// FileStamps: what identifies one version of a file without reading it, so that a
// reader may reuse what it made of an unchanged file.
//
// Two readings of a file give equal stamps only if it is the same file (device and
// inode) with the same size and the same modification and status-change times; any
// write through the file system changes at least one of them. Take the stamp before
// reading the file: a write in between then shows up as a changed stamp next time.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // since the epoch
    std::int64_t changedNs = 0;  // status change, since the epoch
    bool operator==(const FileStamp&) const = default;
};

class FileStamps {
public:
    virtual ~FileStamps() = default;
    // The stamp of the file at `path` (following symbolic links), or none when it cannot
    // be examined.
    virtual std::optional<FileStamp> stamp(const std::string& path) const = 0;
};

} // namespace platform
