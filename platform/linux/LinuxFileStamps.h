#pragma once
// FileStamps over stat(2), with nanosecond times.

#include "platform/FileStamps.h"

namespace platform {

class LinuxFileStamps final : public FileStamps {
public:
    std::optional<FileStamp> stamp(const std::string& path) const override;
};

} // namespace platform
