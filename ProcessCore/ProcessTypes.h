// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values of the process monitor: one process instance, what the caller knows about
// a running application, one row of a sample and the sample itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace processcore {

// One process instance. A reused pid with a new start time is a different process, so
// equality and hashing use all three fields.
struct ProcessIdentity {
    std::int32_t pid = 0;
    std::uint64_t startSeconds = 0;
    std::uint64_t startMicroseconds = 0;
    bool operator==(const ProcessIdentity&) const = default;
};

struct ProcessIdentityHash {
    std::size_t operator()(const ProcessIdentity& id) const noexcept {
        std::size_t h = std::hash<std::int32_t>{}(id.pid);
        h ^= std::hash<std::uint64_t>{}(id.startSeconds) + 0x9e3779b97f4a7c15ULL + (h << 6) +
             (h >> 2);
        h ^= std::hash<std::uint64_t>{}(id.startMicroseconds) + 0x9e3779b97f4a7c15ULL + (h << 6) +
             (h >> 2);
        return h;
    }
};

// What the caller knows about one running application.
struct ApplicationSample {
    std::string name;
    std::optional<std::string> path; // the application's bundle location, when it has one
    bool isForegroundApp = false;    // a regular application rather than an agent
    bool operator==(const ApplicationSample&) const = default;
};

// Running applications by pid.
using ApplicationMap = std::unordered_map<std::int32_t, ApplicationSample>;

struct ProcessRow {
    ProcessIdentity id;
    std::int32_t parentPID = 0;
    std::string name;
    std::string path;    // executable path as UTF-8, for display; empty when it cannot be read
    std::string rawPath; // the same path as the kernel's bytes: what identity checks compare
    std::optional<std::string> bundlePath;
    bool isApplication = false;
    bool isForegroundApp = false;
    double cpu = -1;         // percent of one core since the previous sample; -1: no figure yet
    std::int64_t memory = 0; // footprint in bytes
    bool canEnd = false;
    // The control group the process runs in, raw path; empty when unknown.
    std::string controlGroup;
    // The application the process belongs to (ApplicationSummary::id); empty for none.
    std::string applicationId;

    std::int32_t pid() const { return id.pid; }
    bool operator==(const ProcessRow&) const = default;
};

// One running application with the totals of its processes. An application is a
// control group named for an installed desktop entry (ApplicationGroup.h), or, for a
// process with windows in no such group (or in another application's group, as a
// program started from a terminal is), the application of its windows with its
// descendants in the same group.
struct ApplicationSummary {
    // The desktop-entry id; "window:<pid>" for windows that no entry describes.
    std::string id;
    std::string name;
    std::optional<std::string> bundlePath; // the desktop entry file
    bool isForegroundApp = false;
    // Percent of one core since the previous sample; for the groups that are the
    // application's own, their whole CPU (ended children included). -1: no figure yet.
    double cpu = -1;
    std::int64_t memory = 0; // its processes' footprints, summed
    std::size_t processCount = 0;
    // The application's own control groups (their processes are all the application's);
    // empty when the windows decided.
    std::vector<std::string> groups;
    bool operator==(const ApplicationSummary&) const = default;
};

struct ProcessSnapshot {
    std::vector<ProcessRow> rows;                 // in the kernel's order, unsorted
    std::vector<ApplicationSummary> applications; // in the order of their first rows
    std::optional<double> systemCPU; // 0–100 over all cores; absent without a previous tick count
    std::chrono::system_clock::time_point timestamp; // when the sample finished
    bool operator==(const ProcessSnapshot&) const = default;
};

// The host's cumulative CPU ticks as the sampler keeps them between samples.
struct CPUTicks {
    std::uint32_t user = 0;
    std::uint32_t system = 0;
    std::uint32_t idle = 0;
    std::uint32_t nice = 0;
    bool operator==(const CPUTicks&) const = default;
};

} // namespace processcore
