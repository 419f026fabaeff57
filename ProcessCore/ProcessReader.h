#pragma once
// ProcessReader: one process of the current user, read from the process table, with
// its CPU time in nanoseconds and its memory footprint. Names and paths are repaired to
// UTF-8 with the suite's one policy (platform/Utf8.h).

#include "ProcessCore/ProcessTypes.h"
#include "platform/ProcessSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace processcore {

struct Reading {
    platform::ProcessInfo info; // the kernel's record, whole
    platform::ProgramLayout layout;
    std::string path;         // executable path as UTF-8; empty when unreadable
    std::string name;         // short command name as UTF-8
    std::uint64_t cpu = 0;    // user + system CPU time so far, nanoseconds
    std::uint64_t memory = 0; // footprint in bytes
    bool operator==(const Reading&) const = default;
};

namespace ProcessReader {

// The process with this pid, when its effective and real user are the current user
// and it is not exiting; std::nullopt otherwise (another user's, exiting, vanished).
std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid);

// What the previous sample read of the process that had the pid then (one of the
// current user's, or it would not have been read).
struct EarlierReading {
    ProcessIdentity id;
    platform::ProgramLayout layout;
    std::string_view path; // as UTF-8
};

// The same, with the current user already known (a sample asks for it once). With an
// earlier reading of the pid, two steps are saved: the owner of the entry is not looked
// at first (the pid was the current user's a moment ago; a process of another user that
// took it over is still refused by its ids), and the executable path is taken over when
// it is the very process (same identity) still running the same program (same known
// layout). A sampler that reads every process every two seconds thus reads each path
// once per program. The actions never pass an earlier reading: they read afresh.
std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid,
                            std::uint32_t currentUid, const EarlierReading* earlier = nullptr);

} // namespace ProcessReader

// The bundle a process belongs to: its executable path up to and including the first
// ".app" that is followed by "/"; std::nullopt when there is none.
std::optional<std::string> bundlePathOf(std::string_view executablePath);

} // namespace processcore
