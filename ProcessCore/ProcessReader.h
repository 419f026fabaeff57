// SPDX-License-Identifier: GPL-3.0-or-later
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

// The same, with the current user already known (a sample asks for it once). With
// `ownerChecked`, the caller has already found the entry to be the current user's; a
// process of another user that took the pid over in between is still refused by its
// ids. The executable path is read every time, even for the same process with the same
// program: its file may have been replaced or deleted since, and the row must show the
// path the actions will find when they check it.
std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid,
                            std::uint32_t currentUid, bool ownerChecked = false);

// A process read before as `known`, through the source's cheaper refresh: the figures
// that change from sample to sample, with the user ids and the set-id flag of the earlier
// read (the caller reads afresh when the owner of the entry changed). std::nullopt when
// the process vanished or is exiting, or when the pid now belongs to another process
// (another start time): the caller reads that one in full.
std::optional<Reading> refresh(const platform::ProcessSource& source,
                               const platform::ProcessInfo& known);

} // namespace ProcessReader

// The bundle a process belongs to: its executable path up to and including the first
// ".app" that is followed by "/"; std::nullopt when there is none.
std::optional<std::string> bundlePathOf(std::string_view executablePath);

} // namespace processcore
