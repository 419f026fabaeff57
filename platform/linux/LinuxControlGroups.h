// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The unified control group hierarchy (cgroup v2), as LinuxProcessSource reads it.
//
// A group is named by its path below the hierarchy's root. It is opened one folder at a
// time from the root's descriptor, each step with O_NOFOLLOW, and a path with an empty,
// "." or ".." step is refused: a name that a process's own /proc file states can never
// reach a file outside the hierarchy.

#include "platform/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class LinuxControlGroups {
public:
    // Over the hierarchy mounted at `root`; none when it cannot be opened.
    explicit LinuxControlGroups(const std::string& root);

    // Where the unified hierarchy is mounted, from a mountinfo text (the first "cgroup2"
    // mount); empty when there is none.
    static std::string unifiedRoot(std::string_view mountinfo);

    // The group of a "/proc/<pid>/cgroup" text: the path of its "0::" line.
    static std::optional<std::string> groupOf(std::string_view cgroupFile);

    bool available() const { return rootFd_.valid(); }
    // The group's folder, or an invalid descriptor (the errno in `error`).
    UniqueFd open(std::string_view group, int* error = nullptr) const;

    std::optional<std::uint64_t> cpuMicroseconds(std::string_view group) const;
    std::optional<std::vector<std::int32_t>> processes(std::string_view group) const;
    // 0, or the errno.
    int kill(std::string_view group) const;

private:
    UniqueFd rootFd_;
};

} // namespace platform
