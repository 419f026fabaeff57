// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ProcessSource: the kernel's process table as raw readings, the way a task-info query
// reports them. The source does no arithmetic and makes no decisions: it lists pids,
// tells who owns a process, reads one process's record (identity, user ids, flags,
// start time, CPU counters, memory, executable path), reads the host's CPU tick
// counters, and hands out a handle through which a signal reaches exactly the process
// that was opened. The process core (ProcessReader, ProcessSampler, ProcessActions)
// turns these readings into rows and applies the rules.
//
// Absence is ordinary: a process that vanished, or that cannot be read, answers
// std::nullopt; nothing here throws. Every call may be made from any thread.
//
// The system implementation is LinuxProcessSource (platform/linux), over /proc; tests
// use a fake table with chosen facts.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Bits of ProcessInfo::flags, with the values the rules test.
inline constexpr std::uint32_t processFlagSystem = 0x1;   // a kernel thread
inline constexpr std::uint32_t processFlagExiting = 0x4;  // exiting or a zombie
inline constexpr std::uint32_t processFlagSetId = 0x2000; // its user or group ids differ

// Identity, owners and state of one process.
struct ProcessInfo {
    std::uint32_t flags = 0;
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::uint32_t uid = 0;   // effective user
    std::uint32_t ruid = 0;  // real user
    std::uint32_t svuid = 0; // saved user
    std::string comm;        // short command name, raw bytes as the kernel keeps them (≤ 16)
    std::uint64_t startSeconds = 0;      // start time on the wall clock, whole seconds
    std::uint64_t startMicroseconds = 0; // and the microseconds within that second
    bool operator==(const ProcessInfo&) const = default;
};

// The task's own counters. Times are in the source's task time units, which
// Timebase turns into nanoseconds.
struct TaskInfo {
    std::uint64_t totalUser = 0;
    std::uint64_t totalSystem = 0;
    std::uint64_t residentSize = 0; // bytes
    bool operator==(const TaskInfo&) const = default;
};

// Resource usage: CPU times in nanoseconds and the memory footprint in bytes.
struct ResourceUsage {
    std::uint64_t userTime = 0;
    std::uint64_t systemTime = 0;
    std::uint64_t physFootprint = 0;
    bool operator==(const ResourceUsage&) const = default;
};

// Task time units × numer ÷ denom = nanoseconds.
struct Timebase {
    std::uint32_t numer = 1;
    std::uint32_t denom = 1;
    bool operator==(const Timebase&) const = default;
};

// Where the process's program was laid out in memory: code, stack and arguments. A
// process that replaces its program (exec) gets a new layout (the addresses are also
// randomized per program start), so an unchanged layout means an unchanged program.
// All zero when the source cannot tell.
struct ProgramLayout {
    std::uint64_t startCode = 0;
    std::uint64_t endCode = 0;
    std::uint64_t startStack = 0;
    std::uint64_t argStart = 0;
    bool known() const {
        return startCode != 0 || endCode != 0 || startStack != 0 || argStart != 0;
    }
    bool operator==(const ProgramLayout&) const = default;
};

// Everything one read of a process gives.
struct ProcessRecord {
    ProcessInfo info;
    TaskInfo task;
    std::optional<ResourceUsage> usage; // absent when the usage query failed
    // Executable path, raw bytes; empty when it cannot be read or was not asked for.
    std::string path;
    ProgramLayout layout;
    bool operator==(const ProcessRecord&) const = default;
};

// The host's cumulative CPU tick counters. They are 32-bit and wrap around.
struct HostCpuTicks {
    std::uint32_t user = 0;
    std::uint32_t system = 0;
    std::uint32_t idle = 0;
    std::uint32_t nice = 0;
    bool operator==(const HostCpuTicks&) const = default;
};

enum class ProcessSignal { terminate, kill };

// A reference to one process instance, taken while it ran. A signal sent through it
// reaches that instance or nobody: once the process has ended, sending fails with
// ESRCH even if its pid now belongs to another process. Closed on destruction.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    // 0 when the signal was sent, otherwise the errno.
    virtual int send(ProcessSignal signal) = 0;
};

struct ProcessHandleResult {
    std::unique_ptr<ProcessHandle> handle; // set on success
    int error = 0;                         // the errno when there is no handle
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // The calling process and its real user.
    virtual std::int32_t currentPid() const = 0;
    virtual std::uint32_t currentUid() const = 0;

    // Every pid in the kernel's order; std::nullopt when the table cannot be listed.
    virtual std::optional<std::vector<std::int32_t>> listAllPids() const = 0;

    // The user who owns the process's entry in the table, found without reading any of
    // its files: its effective user. A process that forbade inspection of itself (as
    // ssh-agent and gpg-agent do) is not hidden by this: its entry still belongs to its
    // user and its record can be read, but its executable path cannot, so it is listed
    // without a path and cannot be ended. std::nullopt when the process does not exist.
    virtual std::optional<std::uint32_t> owner(std::int32_t pid) const = 0;

    // One process's record; std::nullopt when it vanished or cannot be read. Without
    // `withPath`, the record's path stays empty and costs nothing.
    virtual std::optional<ProcessRecord> read(std::int32_t pid, bool withPath) const = 0;

    // A cheaper read for a process that was read before: the record with what can change
    // from one sample to the next (parent, state, start time, CPU counters, memory,
    // layout, and the path with `withPath`), without the user ids and the set-id flag,
    // which stay zero. The caller tells the process apart from a new one with the same
    // pid by its start time, and notices new ids through owner(). By default a full read.
    virtual std::optional<ProcessRecord> refresh(std::int32_t pid, bool withPath) const {
        return read(pid, withPath);
    }

    virtual Timebase timebase() const = 0;

    // std::nullopt when the host's counters cannot be read.
    virtual std::optional<HostCpuTicks> hostCpuTicks() const = 0;

    // A handle on the process that has `pid` now, or the errno (ESRCH: there is none).
    virtual ProcessHandleResult open(std::int32_t pid) const = 0;

    // Control groups of the unified hierarchy, which desktops use to keep each launched
    // application's processes together. A group is named by its path below the
    // hierarchy's root, as a process's "0::" line states it ("/user.slice/…/app.slice/
    // app-org.kde.kate-1234.scope"), raw bytes. A path that would leave the hierarchy
    // ("..", a symbolic link) names no group. Sources without the hierarchy answer
    // std::nullopt (or ENOTSUP) throughout.

    // The group of the process; std::nullopt when it vanished or has no such line.
    virtual std::optional<std::string> controlGroup(std::int32_t) const { return std::nullopt; }
    // The CPU time of every process the group ever held, ended ones included, in
    // microseconds (usage_usec of its cpu.stat); std::nullopt when unreadable.
    virtual std::optional<std::uint64_t> groupCpuMicroseconds(std::string_view) const {
        return std::nullopt;
    }
    // The pids the group holds now (its cgroup.procs); std::nullopt when unreadable.
    virtual std::optional<std::vector<std::int32_t>> groupProcesses(std::string_view) const {
        return std::nullopt;
    }
    // Kills every process of the group and of its sub-groups at once, a process that
    // forks meanwhile included (cgroup.kill). 0, or the errno.
    virtual int killGroup(std::string_view) const { return ENOTSUP; }

    // The processes that hold the user's session together, found by the role they have
    // now whatever their program is called: the window manager (owner of the X
    // selection WM_S<screen>), the X server, the Wayland compositor (the peer of
    // $WAYLAND_DISPLAY's socket), the session bus daemon and the session leader. Ending
    // any of them ends or cripples the session. Empty where none can be found.
    virtual std::vector<std::int32_t> sessionComponents() const { return {}; }
};

// The system's process table (LinuxProcessSource on Linux). Every call answers the same
// source: a source fixes the boot time it turns start ticks into start times with, and
// the wall clock (which that boot time is derived from) can step between two readings,
// so identities read through different sources may differ.
std::shared_ptr<ProcessSource> systemProcessSource();

} // namespace platform
