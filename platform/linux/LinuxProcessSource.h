// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ProcessSource over Linux's /proc.
//
//   pids           the numeric entries of /proc
//   owner          the owner of /proc/<pid> (one fstatat, no file read); the folder keeps
//                  the effective user even when the process made itself non-dumpable
//                  (only the files inside then belong to root). For a process whose
//                  files are kept (below), an fstat of its kept folder, which spares
//                  the lookup of the name; not when the reader is root, for whom an
//                  ended process's folder (owned by root) looks like one of its own
//   info           /proc/<pid>/stat (command name up to the last ")", parent, state, kernel
//                  flags, start ticks) and /proc/<pid>/status (real/effective/saved/fs uids
//                  and gids); start = boot time + start ticks ÷ clock ticks per second
//   times          utime + stime of /proc/<pid>/stat, in clock ticks for the task record and
//                  in nanoseconds for the usage record
//   memory         footprint = RssAnon + VmSwap, resident size = VmRSS (status); a process
//                  without RssAnon (a kernel thread) has no usage record
//   path           readlink /proc/<pid>/exe, on every read; a " (deleted)" suffix stays part
//                  of the path; empty for a non-dumpable process of the same user
//   layout         startcode, endcode, startstack and arg_start of /proc/<pid>/stat (zero
//                  where the kernel hides them from the reader)
//   host ticks     the "cpu" line of /proc/stat: user; nice; system + irq + softirq + steal;
//                  idle + iowait (each modulo 2^32)
//   handles        pidfd_open / pidfd_send_signal
//   control group  the "0::" line of /proc/<pid>/cgroup; a group's cpu.stat, cgroup.procs
//                  and cgroup.kill in the unified hierarchy (LinuxControlGroups), found
//                  through /proc/self/mountinfo unless given
//   session        the display's server and window manager, the peers of the Wayland and
//                  session bus sockets, the session leader (LinuxSessionComponents); for
//                  the live /proc only, looked up again at most once a second
//
//   refresh        a process read before: its stat and statm files again, through files
//                  kept open from one sample to the next (reading an open /proc file
//                  again from its start gives fresh figures at a fraction of the cost of
//                  opening it by path, and the file stays bound to the process it was
//                  opened for: once that ends, reads fail, even when the pid was handed
//                  out again). Footprint = resident − shared pages of statm (RssAnon),
//                  plus VmSwap of status only while the machine has swap in use. The
//                  files of pids that a listing no longer finds are closed; at most half
//                  the descriptor limit is used for them.
//
// The boot time is read once per source, so a step of the wall clock never changes a
// process's identity. The files of one process are read one after another by path:
// pids are handed out in a cycle of /proc/sys/kernel/pid_max, so a pid that is reused
// between two reads of one sample would need the whole cycle to pass in microseconds.
// (Holding the process's folder open would rule even that out, at a cost of more than
// a tenth of a sample; the actions check the identity again and signal through a pidfd.)

#include "platform/ProcessSource.h"
#include "platform/UniqueFd.h"
#include "platform/linux/LinuxControlGroups.h"

#include <chrono>
#include <memory>

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class DisplayRolesReader;

class LinuxProcessSource final : public ProcessSource {
public:
    LinuxProcessSource();
    // Reads a process table mounted at `procRoot` (a fake tree in tests), and the control
    // groups below `cgroupRoot` (empty: the unified hierarchy that `procRoot`'s
    // self/mountinfo names).
    explicit LinuxProcessSource(const std::string& procRoot, const std::string& cgroupRoot = {});
    ~LinuxProcessSource() override;
    LinuxProcessSource(const LinuxProcessSource&) = delete;
    LinuxProcessSource& operator=(const LinuxProcessSource&) = delete;

    std::int32_t currentPid() const override;
    std::uint32_t currentUid() const override;
    std::optional<std::vector<std::int32_t>> listAllPids() const override;
    std::optional<std::uint32_t> owner(std::int32_t pid) const override;
    std::optional<ProcessRecord> read(std::int32_t pid, bool withPath) const override;
    std::optional<ProcessRecord> refresh(std::int32_t pid, bool withPath) const override;
    Timebase timebase() const override;
    std::optional<HostCpuTicks> hostCpuTicks() const override;
    ProcessHandleResult open(std::int32_t pid) const override;
    std::optional<std::string> controlGroup(std::int32_t pid) const override;
    std::optional<std::uint64_t> groupCpuMicroseconds(std::string_view group) const override;
    std::optional<std::vector<std::int32_t>> groupProcesses(std::string_view group) const override;
    int killGroup(std::string_view group) const override;
    std::vector<std::int32_t> sessionComponents() const override;

    // The boot time this source uses, in seconds since the epoch (0 when unreadable).
    std::uint64_t bootTime() const { return bootTime_; }

private:
    // What a process's stat line says of its memory activity, compared between refreshes.
    struct MemoryKey {
        std::uint64_t minflt = 0, majflt = 0, vsize = 0, rss = 0, utime = 0, stime = 0;
        bool operator==(const MemoryKey&) const = default;
    };
    struct Memory {
        std::optional<MemoryKey> key;
        std::uint64_t resident = 0, shared = 0; // pages
        std::uint64_t swapKiB = 0;
        unsigned reuses = 0; // refreshes since the figures were read
    };
    // Refreshes that may reuse the memory figures before they are read again.
    static constexpr unsigned memoryReuses = 4;

    struct OpenFiles {
        UniqueFd stat, statm;
        UniqueFd folder; // O_PATH, for the owner; none when ownerThroughFolder_ is false
        std::optional<Memory> memory;
    };

    std::string executablePath(std::int32_t pid) const;
    bool openFiles(std::int32_t pid, OpenFiles& files) const;
    // Brings files.memory up to date for a stat line with `key`; false when the process
    // ended meanwhile.
    bool readMemory(OpenFiles& files, std::int32_t pid, const MemoryKey& key, bool kernelThread,
                    bool swapInUse) const;

    UniqueFd procFd_;
    std::unique_ptr<LinuxControlGroups> groups_;
    bool liveSession_ = false;
    mutable std::mutex sessionMutex_;
    mutable std::vector<std::int32_t> session_;
    std::unique_ptr<DisplayRolesReader> display_;
    mutable std::chrono::steady_clock::time_point sessionRead_{};
    mutable std::mutex filesMutex_;
    mutable std::unordered_map<std::int32_t, OpenFiles> files_;
    mutable bool swapInUse_ = true;
    std::size_t filesLimit_ = 0; // pids that may keep files open
    bool ownerThroughFolder_ = false;
    std::uint64_t pageSize_ = 4096;
    std::uint64_t bootTime_ = 0;
    std::uint64_t ticksPerSecond_ = 100;
};

} // namespace platform
