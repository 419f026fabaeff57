// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileAccess.h"

namespace platform {

// FileAccess over POSIX calls, reading and writing through platform/FileIo.h. Reads
// check for a regular file first, so a pipe planted in a folder that is being read
// cannot stall the reader.
class LinuxFileAccess final : public FileAccess {
public:
    FolderListing listFolder(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    FileContents readFile(const std::string& path, std::size_t limit) const override;
    FileStamp stamp(const std::string& path) const override;
    int createFolders(const std::string& path) const override;
    int writeFileAtomically(const std::string& path, std::string_view bytes,
                            FileSharing sharing = FileSharing::Private) const override;
    int rename(const std::string& from, const std::string& to) const override;
    int removeFile(const std::string& path) const override;
};

} // namespace platform
