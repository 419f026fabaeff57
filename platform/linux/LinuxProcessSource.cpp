// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxProcessSource.h"

#include "platform/FileIo.h"
#include "platform/UniqueFd.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/LinuxSessionComponents.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// Kernel task flags of the ninth field of /proc/<pid>/stat.
constexpr std::uint64_t kernelFlagExiting = 0x00000004; // PF_EXITING
constexpr std::uint64_t kernelFlagKthread = 0x00200000; // PF_KTHREAD

// "<pid>" or "<pid>/<file>", relative to the /proc folder.
struct PidPath {
    char text[48];
    explicit PidPath(std::int32_t pid, std::string_view file = {}) {
        char* end = std::to_chars(text, text + 16, pid).ptr;
        if (!file.empty()) {
            *end++ = '/';
            end = std::copy(file.begin(), file.end(), end);
        }
        *end = '\0';
    }
};

// Limits on what one read of a /proc file may hand over. Each /proc file reports size
// 0, so nothing but the limit bounds what is read. A process's stat line is at most about
// 1 KB (the command name and 50 numbers) and its status some KB even with the CPU and
// memory-node masks of a large machine. The host's stat grows with the CPUs and
// interrupt lines (one number per interrupt): 4 MiB is far beyond the largest machines.
constexpr std::size_t processStatLimit = 64 * 1024;
constexpr std::size_t processStatusLimit = 64 * 1024;
constexpr std::size_t hostStatLimit = 4 * 1024 * 1024;

// The whole of an open /proc file, read again from its start into `buffer`; empty when
// the process ended, the read failed or the text does not fit.
std::string_view readAgain(int fd, char* buffer, std::size_t size) {
    const ssize_t n = ::pread(fd, buffer, size, 0);
    if (n <= 0 || std::size_t(n) >= size)
        return {};
    return std::string_view(buffer, std::size_t(n));
}

Result<std::string, int> readProcFile(int dirFd, const char* name, std::size_t limit) {
    return readWholeFile(dirFd, name, limit, 0, ReadKind::Pseudo);
}

std::string_view nextField(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && (rest[start] == ' ' || rest[start] == '\t'))
        ++start;
    std::size_t end = start;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t' && rest[end] != '\n')
        ++end;
    const std::string_view field = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return field;
}

template <typename T> bool number(std::string_view text, T& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

struct Stat {
    std::int32_t pid = 0;
    std::string comm;
    char state = '?';
    std::int32_t ppid = 0;
    std::uint64_t flags = 0;
    std::uint64_t utime = 0, stime = 0, starttime = 0;
    std::uint64_t minflt = 0, majflt = 0, vsize = 0, rss = 0;
    ProgramLayout layout;
};

// "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
// stime cutime cstime priority nice threads itrealvalue starttime ...". The command name
// may itself hold ") " and spaces, so it ends at the last ")".
bool parseStat(std::string_view text, Stat& s) {
    const auto open = text.find(" (");
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    if (!number(text.substr(0, open), s.pid))
        return false;
    s.comm = std::string(text.substr(open + 2, close - open - 2));
    std::string_view rest = text.substr(close + 1);
    // fields[i] is field i + 3 of the proc(5) numbering.
    std::string_view fields[46];
    for (auto& f : fields)
        f = nextField(rest);
    if (fields[0].size() != 1)
        return false;
    s.state = fields[0][0];
    // The layout is missing on old kernels and zero where hidden; unknown either way.
    number(fields[23], s.layout.startCode);
    number(fields[24], s.layout.endCode);
    number(fields[25], s.layout.startStack);
    number(fields[45], s.layout.argStart);
    // What tells whether the memory can have changed since the last look (see refresh()).
    number(fields[7], s.minflt);
    number(fields[9], s.majflt);
    number(fields[20], s.vsize);
    number(fields[21], s.rss);
    return number(fields[1], s.ppid) && number(fields[6], s.flags) && number(fields[11], s.utime) &&
           number(fields[12], s.stime) && number(fields[19], s.starttime);
}

struct Status {
    std::uint32_t uids[4] = {};
    std::uint32_t gids[4] = {};
    bool haveUids = false, haveGids = false;
    std::optional<std::uint64_t> rssAnonKiB, vmSwapKiB, vmRssKiB;
};

bool parseIds(std::string_view rest, std::uint32_t (&ids)[4]) {
    for (auto& id : ids)
        if (!number(nextField(rest), id))
            return false;
    return true;
}

std::optional<std::uint64_t> kibibytes(std::string_view rest) {
    std::uint64_t v = 0;
    if (!number(nextField(rest), v))
        return std::nullopt;
    return v;
}

void parseStatus(std::string_view text, Status& s) {
    while (!text.empty()) {
        const auto eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        const std::string_view rest = line.substr(colon + 1);
        if (key == "Uid")
            s.haveUids = parseIds(rest, s.uids);
        else if (key == "Gid")
            s.haveGids = parseIds(rest, s.gids);
        else if (key == "RssAnon")
            s.rssAnonKiB = kibibytes(rest);
        else if (key == "VmSwap")
            s.vmSwapKiB = kibibytes(rest);
        else if (key == "VmRSS")
            s.vmRssKiB = kibibytes(rest);
    }
}

bool allEqual(const std::uint32_t (&v)[4]) {
    return v[0] == v[1] && v[1] == v[2] && v[2] == v[3];
}

class PidfdHandle final : public ProcessHandle {
public:
    explicit PidfdHandle(UniqueFd fd) : fd_(std::move(fd)) {}
    int send(ProcessSignal signal) override {
        const int number = signal == ProcessSignal::kill ? SIGKILL : SIGTERM;
        if (::syscall(SYS_pidfd_send_signal, fd_.get(), number, nullptr, 0) == 0)
            return 0;
        return errno;
    }

private:
    UniqueFd fd_;
};

// What read() and refresh() both take from a stat line: identity, parent, name, state
// flags, start time, CPU ticks and layout. `hz` is the clock ticks per second.
ProcessRecord recordOf(Stat& stat, std::uint64_t bootTime, std::uint64_t hz) {
    ProcessRecord r;
    ProcessInfo& info = r.info;
    info.pid = stat.pid;
    info.ppid = stat.ppid;
    info.comm = std::move(stat.comm);
    if (stat.flags & kernelFlagKthread)
        info.flags |= processFlagSystem;
    if (stat.state == 'Z' || stat.state == 'X' || (stat.flags & kernelFlagExiting))
        info.flags |= processFlagExiting;
    info.startSeconds = bootTime + stat.starttime / hz;
    info.startMicroseconds = (stat.starttime % hz) * 1'000'000 / hz;
    r.task.totalUser = stat.utime;
    r.task.totalSystem = stat.stime;
    r.layout = stat.layout;
    return r;
}

// Clock ticks as nanoseconds, exact and without overflow: whole seconds and the remaining
// ticks apart.
std::uint64_t nanoseconds(std::uint64_t ticks, std::uint64_t hz) {
    return ticks / hz * 1'000'000'000 + ticks % hz * 1'000'000'000 / hz;
}

} // namespace

LinuxProcessSource::LinuxProcessSource() : LinuxProcessSource("/proc") {}

LinuxProcessSource::LinuxProcessSource(const std::string& procRoot, const std::string& cgroupRoot)
    : liveSession_(procRoot == "/proc"), ownerThroughFolder_(::getuid() != 0) {
    procFd_.reset(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string groupRoot = cgroupRoot;
    if (groupRoot.empty() && procFd_)
        if (const auto mounts = readProcFile(procFd_.get(), "self/mountinfo", hostStatLimit))
            groupRoot = LinuxControlGroups::unifiedRoot(*mounts);
    groups_ = std::make_unique<LinuxControlGroups>(groupRoot);
    display_ = std::make_unique<DisplayRolesReader>();
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (hz > 0)
        ticksPerSecond_ = std::uint64_t(hz);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        pageSize_ = std::uint64_t(page);
    // Two files per pid, within half the descriptors the process may have open.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur > 256)
        filesLimit_ = std::size_t((files.rlim_cur / 2 - 64) / 3);
    else if (files.rlim_cur == RLIM_INFINITY)
        filesLimit_ = 16384;
    if (!procFd_)
        return;
    if (const auto stat = readProcFile(procFd_.get(), "stat", hostStatLimit)) {
        const auto at = stat->find("\nbtime ");
        if (at != std::string::npos) {
            std::string_view rest = std::string_view(*stat).substr(at + 7);
            number(nextField(rest), bootTime_);
        }
    }
}

LinuxProcessSource::~LinuxProcessSource() = default;

std::int32_t LinuxProcessSource::currentPid() const {
    return ::getpid();
}

std::uint32_t LinuxProcessSource::currentUid() const {
    return ::getuid();
}

std::optional<std::vector<std::int32_t>> LinuxProcessSource::listAllPids() const {
    UniqueFd fd(::openat(procFd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd.get()), ::closedir);
    if (!dir)
        return std::nullopt;
    static_cast<void>(fd.release()); // closedir closes it
    std::vector<std::int32_t> pids;
    pids.reserve(512);
    while (const dirent* entry = ::readdir(dir.get())) {
        std::int32_t pid = 0;
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
            number(std::string_view(entry->d_name), pid))
            pids.push_back(pid);
    }

    // A listing starts a sample: the files of pids that are gone are closed, and whether
    // any process can have swapped pages is looked up once.
    std::lock_guard lock(filesMutex_);
    if (!files_.empty()) {
        std::vector<std::int32_t> listed = pids;
        std::sort(listed.begin(), listed.end());
        std::erase_if(files_, [&](const auto& entry) {
            return !std::binary_search(listed.begin(), listed.end(), entry.first);
        });
    }
    swapInUse_ = true;
    if (const auto meminfo = readProcFile(procFd_.get(), "meminfo", processStatusLimit)) {
        std::optional<std::uint64_t> total, free;
        std::string_view text = *meminfo;
        while (!text.empty() && (!total || !free)) {
            const auto eol = text.find('\n');
            const std::string_view line = text.substr(0, eol);
            text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
            if (line.starts_with("SwapTotal:"))
                total = kibibytes(line.substr(10));
            else if (line.starts_with("SwapFree:"))
                free = kibibytes(line.substr(9));
        }
        if (total && free)
            swapInUse_ = *total > *free;
    }
    return pids;
}

std::optional<std::uint32_t> LinuxProcessSource::owner(std::int32_t pid) const {
    struct stat st;
    if (ownerThroughFolder_) {
        // A process read before: its kept folder tells the owner without a lookup of the
        // name. Once the process ended the folder says root, and the name is asked
        // below, as it may belong to a new process by now.
        std::lock_guard lock(filesMutex_);
        if (const auto it = files_.find(pid);
            it != files_.end() && ::fstat(it->second.folder.get(), &st) == 0 && st.st_uid != 0)
            return std::uint32_t(st.st_uid);
    }
    if (::fstatat(procFd_.get(), PidPath(pid).text, &st, 0) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::uint32_t(st.st_uid);
}

std::optional<ProcessRecord> LinuxProcessSource::read(std::int32_t pid, bool withPath) const {
    Stat stat;
    const auto statText = readProcFile(procFd_.get(), PidPath(pid, "stat").text, processStatLimit);
    if (!statText || !parseStat(*statText, stat) || stat.pid != pid)
        return std::nullopt;
    Status status;
    const auto statusText =
        readProcFile(procFd_.get(), PidPath(pid, "status").text, processStatusLimit);
    if (!statusText)
        return std::nullopt;
    parseStatus(*statusText, status);
    if (!status.haveUids || !status.haveGids)
        return std::nullopt;

    ProcessRecord r = recordOf(stat, bootTime_, ticksPerSecond_);
    ProcessInfo& info = r.info;
    info.ruid = status.uids[0];
    info.uid = status.uids[1];
    info.svuid = status.uids[2];
    if (!allEqual(status.uids) || !allEqual(status.gids))
        info.flags |= processFlagSetId;
    r.task.residentSize = status.vmRssKiB.value_or(0) * 1024;
    if (status.rssAnonKiB)
        r.usage = ResourceUsage{nanoseconds(stat.utime, ticksPerSecond_),
                                nanoseconds(stat.stime, ticksPerSecond_),
                                (*status.rssAnonKiB + status.vmSwapKiB.value_or(0)) * 1024};
    if (withPath)
        r.path = executablePath(pid);
    return r;
}

bool LinuxProcessSource::openFiles(std::int32_t pid, OpenFiles& files) const {
    files.stat.reset(::openat(procFd_.get(), PidPath(pid, "stat").text, O_RDONLY | O_CLOEXEC));
    files.statm.reset(::openat(procFd_.get(), PidPath(pid, "statm").text, O_RDONLY | O_CLOEXEC));
    if (ownerThroughFolder_)
        files.folder.reset(
            ::openat(procFd_.get(), PidPath(pid).text, O_PATH | O_DIRECTORY | O_CLOEXEC));
    return files.stat && files.statm && (files.folder || !ownerThroughFolder_);
}

bool LinuxProcessSource::readMemory(OpenFiles& files, std::int32_t pid, const MemoryKey& key,
                                    bool kernelThread, bool swapInUse) const {
    // A process's memory changes through page faults, which it counts, or through
    // mapping and unmapping, which show in its size and resident pages or at least in its
    // CPU time. While none of these moved, the last figures stand; a full look every few
    // refreshes bounds the rare change that shows in none of them (swap given back by an
    // madvise too short to take a clock tick).
    if (files.memory && files.memory->key == key && files.memory->reuses < memoryReuses) {
        ++files.memory->reuses;
        return true;
    }
    char statmBuffer[512]; // seven numbers
    std::string_view statmText = readAgain(files.statm.get(), statmBuffer, sizeof statmBuffer);
    // size resident shared text lib data dt, in pages
    std::uint64_t size = 0, resident = 0, shared = 0;
    if (!number(nextField(statmText), size) || !number(nextField(statmText), resident) ||
        !number(nextField(statmText), shared))
        return false;
    std::uint64_t swapKiB = 0;
    if (swapInUse && !kernelThread) {
        const auto statusText =
            readProcFile(procFd_.get(), PidPath(pid, "status").text, processStatusLimit);
        if (!statusText)
            return false;
        Status status;
        parseStatus(*statusText, status);
        swapKiB = status.vmSwapKiB.value_or(0);
    }
    // The first full looks of many processes spread over the refreshes.
    const unsigned reuses = files.memory ? 0 : unsigned(pid) % (memoryReuses + 1);
    files.memory = Memory{key, resident, shared, swapKiB, reuses};
    return true;
}

std::optional<ProcessRecord> LinuxProcessSource::refresh(std::int32_t pid, bool withPath) const {
    char statBuffer[4096]; // a stat line is about 1 KB at most
    const auto memoryKey = [](const Stat& s) {
        return MemoryKey{s.minflt, s.majflt, s.vsize, s.rss, s.utime, s.stime};
    };
    Stat stat;
    Memory memory;
    {
        std::lock_guard lock(filesMutex_);
        const bool swapInUse = swapInUse_;
        // Files kept from an earlier sample fail once their process ended; the pid may
        // belong to a new process by now, which gets files of its own.
        if (auto it = files_.find(pid); it != files_.end()) {
            const std::string_view text =
                readAgain(it->second.stat.get(), statBuffer, sizeof statBuffer);
            if (!text.empty() && parseStat(text, stat) && stat.pid == pid &&
                readMemory(it->second, pid, memoryKey(stat), stat.flags & kernelFlagKthread,
                           swapInUse))
                memory = *it->second.memory;
            else
                files_.erase(it);
        }
        if (stat.pid != pid || !memory.key) {
            OpenFiles fresh;
            if (!openFiles(pid, fresh))
                return std::nullopt;
            stat = {};
            const std::string_view text =
                readAgain(fresh.stat.get(), statBuffer, sizeof statBuffer);
            if (text.empty() || !parseStat(text, stat) || stat.pid != pid ||
                !readMemory(fresh, pid, memoryKey(stat), stat.flags & kernelFlagKthread, swapInUse))
                return std::nullopt;
            memory = *fresh.memory;
            if (files_.size() < filesLimit_)
                files_.emplace(pid, std::move(fresh));
        }
    }

    ProcessRecord r = recordOf(stat, bootTime_, ticksPerSecond_);
    r.task.residentSize = memory.resident * pageSize_;
    // A kernel thread has no memory of its own, and no usage record (as in read()).
    if (!(stat.flags & kernelFlagKthread)) {
        const std::uint64_t anonymous =
            memory.resident > memory.shared ? memory.resident - memory.shared : 0;
        r.usage = ResourceUsage{nanoseconds(stat.utime, ticksPerSecond_),
                                nanoseconds(stat.stime, ticksPerSecond_),
                                anonymous * pageSize_ + memory.swapKiB * 1024};
    }
    if (withPath)
        r.path = executablePath(pid);
    return r;
}

std::string LinuxProcessSource::executablePath(std::int32_t pid) const {
    char path[4096];
    const ssize_t n = ::readlinkat(procFd_.get(), PidPath(pid, "exe").text, path, sizeof path);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

Timebase LinuxProcessSource::timebase() const {
    // Clock ticks to nanoseconds, reduced so that both fit 32 bits.
    const std::uint64_t numer = 1'000'000'000, denom = ticksPerSecond_;
    const std::uint64_t divisor = std::gcd(numer, denom);
    return Timebase{std::uint32_t(numer / divisor), std::uint32_t(denom / divisor)};
}

std::optional<HostCpuTicks> LinuxProcessSource::hostCpuTicks() const {
    const auto text = readProcFile(procFd_.get(), "stat", hostStatLimit);
    if (!text || !text->starts_with("cpu "))
        return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(4);
    std::uint64_t v[8] = {}; // user nice system idle iowait irq softirq steal
    for (auto& x : v)
        if (!number(nextField(rest), x))
            return std::nullopt;
    return HostCpuTicks{std::uint32_t(v[0]), std::uint32_t(v[2] + v[5] + v[6] + v[7]),
                        std::uint32_t(v[3] + v[4]), std::uint32_t(v[1])};
}

ProcessHandleResult LinuxProcessSource::open(std::int32_t pid) const {
    UniqueFd fd(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!fd)
        return {nullptr, errno};
    return {std::make_unique<PidfdHandle>(std::move(fd)), 0};
}

std::optional<std::string> LinuxProcessSource::controlGroup(std::int32_t pid) const {
    // A process's cgroup file has one line per hierarchy; a few KB with every v1 one.
    const auto text = readProcFile(procFd_.get(), PidPath(pid, "cgroup").text, processStatLimit);
    if (!text)
        return std::nullopt;
    return LinuxControlGroups::groupOf(*text);
}

std::optional<std::uint64_t>
LinuxProcessSource::groupCpuMicroseconds(std::string_view group) const {
    return groups_->cpuMicroseconds(group);
}

std::optional<std::vector<std::int32_t>>
LinuxProcessSource::groupProcesses(std::string_view group) const {
    return groups_->processes(group);
}

int LinuxProcessSource::killGroup(std::string_view group) const {
    return groups_->kill(group);
}

std::vector<std::int32_t> LinuxProcessSource::sessionComponents() const {
    if (!liveSession_)
        return {};
    // The roles change hands rarely (a window manager replaced), and finding them takes a
    // few connections: once a second is enough for a sample and the checks before ending.
    std::lock_guard lock(sessionMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (sessionRead_ == std::chrono::steady_clock::time_point{} ||
        now - sessionRead_ > std::chrono::seconds(1)) {
        session_ = sessionComponentPids(*display_);
        sessionRead_ = now;
    }
    return session_;
}

std::shared_ptr<ProcessSource> systemProcessSource() {
    static const auto shared = std::make_shared<LinuxProcessSource>();
    return shared;
}

} // namespace platform
