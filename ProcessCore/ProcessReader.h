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
    std::string rawPath;        // executable path, bytes as the kernel gives them
    std::string path;           // the same as UTF-8, for display; empty when unreadable
    std::string name;           // short command name as UTF-8
    std::uint64_t cpu = 0;      // user + system CPU time so far, nanoseconds
    std::uint64_t memory = 0;   // footprint in bytes
    bool operator==(const Reading&) const = default;
};

namespace ProcessReader {

// The process with this pid, when its effective and real user are the current user
// and it is not exiting; std::nullopt otherwise (another user's, exiting, vanished).
std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid);

// The same, with the current user already known (a sample asks for it once). When the
// pid was the current user's in the previous sample (`readBefore`), the owner of the
// entry is not looked at first: a process of another user that took the pid over is
// still refused by its ids. The executable path is read every time, even for the same
// process with the same program: its file may have been replaced or deleted since, and
// the row must show the path the actions will find when they check it.
std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid,
                            std::uint32_t currentUid, bool readBefore = false);

} // namespace ProcessReader

// The bundle a process belongs to: its executable path up to and including the first
// ".app" that is followed by "/"; std::nullopt when there is none.
std::optional<std::string> bundlePathOf(std::string_view executablePath);

} // namespace processcore
