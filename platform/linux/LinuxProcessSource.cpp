#include "platform/linux/LinuxProcessSource.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// Kernel task flags of the ninth field of /proc/<pid>/stat.
constexpr std::uint64_t kernelFlagExiting = 0x00000004; // PF_EXITING
constexpr std::uint64_t kernelFlagKthread = 0x00200000; // PF_KTHREAD

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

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

// The whole of a small /proc file, or false. A /proc file of one record hands over all
// of it in one read when the buffer is large enough, so a short read is the end.
bool readFile(int dirFd, const char* name, std::string& out) {
    Fd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return false;
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buffer, std::size_t(n));
        if (std::size_t(n) < sizeof buffer)
            return true;
    }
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
    explicit PidfdHandle(int fd) : fd_(fd) {}
    int send(ProcessSignal signal) override {
        const int number = signal == ProcessSignal::kill ? SIGKILL : SIGTERM;
        if (::syscall(SYS_pidfd_send_signal, fd_.get(), number, nullptr, 0) == 0)
            return 0;
        return errno;
    }

private:
    Fd fd_;
};

} // namespace

LinuxProcessSource::LinuxProcessSource() : LinuxProcessSource("/proc") {}

LinuxProcessSource::LinuxProcessSource(const std::string& procRoot) {
    procFd_ = ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (hz > 0)
        ticksPerSecond_ = std::uint64_t(hz);
    std::string stat;
    if (procFd_ >= 0 && readFile(procFd_, "stat", stat)) {
        const auto at = stat.find("\nbtime ");
        if (at != std::string::npos) {
            std::string_view rest = std::string_view(stat).substr(at + 7);
            number(nextField(rest), bootTime_);
        }
    }
}

LinuxProcessSource::~LinuxProcessSource() {
    if (procFd_ >= 0)
        ::close(procFd_);
}

std::int32_t LinuxProcessSource::currentPid() const {
    return ::getpid();
}

std::uint32_t LinuxProcessSource::currentUid() const {
    return ::getuid();
}

std::optional<std::vector<std::int32_t>> LinuxProcessSource::listAllPids() const {
    const int fd = ::openat(procFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::int32_t> pids;
    pids.reserve(512);
    while (const dirent* entry = ::readdir(dir)) {
        std::int32_t pid = 0;
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
            number(std::string_view(entry->d_name), pid))
            pids.push_back(pid);
    }
    ::closedir(dir);
    return pids;
}

std::optional<std::uint32_t> LinuxProcessSource::owner(std::int32_t pid) const {
    struct stat st;
    if (::fstatat(procFd_, PidPath(pid).text, &st, 0) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::uint32_t(st.st_uid);
}

std::optional<ProcessRecord> LinuxProcessSource::read(std::int32_t pid, bool withPath) const {
    std::string text;
    Stat stat;
    if (!readFile(procFd_, PidPath(pid, "stat").text, text) || !parseStat(text, stat) ||
        stat.pid != pid)
        return std::nullopt;
    Status status;
    if (!readFile(procFd_, PidPath(pid, "status").text, text))
        return std::nullopt;
    parseStatus(text, status);
    if (!status.haveUids || !status.haveGids)
        return std::nullopt;

    ProcessRecord r;
    ProcessInfo& info = r.info;
    info.pid = stat.pid;
    info.ppid = stat.ppid;
    info.ruid = status.uids[0];
    info.uid = status.uids[1];
    info.svuid = status.uids[2];
    info.comm = std::move(stat.comm);
    if (stat.flags & kernelFlagKthread)
        info.flags |= processFlagSystem;
    if (stat.state == 'Z' || stat.state == 'X' || (stat.flags & kernelFlagExiting))
        info.flags |= processFlagExiting;
    if (!allEqual(status.uids) || !allEqual(status.gids))
        info.flags |= processFlagSetId;
    const std::uint64_t hz = ticksPerSecond_;
    info.startSeconds = bootTime_ + stat.starttime / hz;
    info.startMicroseconds = (stat.starttime % hz) * 1'000'000 / hz;

    r.task.totalUser = stat.utime;
    r.task.totalSystem = stat.stime;
    r.task.residentSize = status.vmRssKiB.value_or(0) * 1024;
    if (status.rssAnonKiB) {
        // Exact, without overflow: whole seconds and the remaining ticks apart.
        const auto nanoseconds = [hz](std::uint64_t ticks) {
            return ticks / hz * 1'000'000'000 + ticks % hz * 1'000'000'000 / hz;
        };
        r.usage = ResourceUsage{nanoseconds(stat.utime), nanoseconds(stat.stime),
                                (*status.rssAnonKiB + status.vmSwapKiB.value_or(0)) * 1024};
    }

    r.layout = stat.layout;
    if (withPath)
        r.path = executablePath(pid);
    return r;
}

std::string LinuxProcessSource::executablePath(std::int32_t pid) const {
    char path[4096];
    const ssize_t n = ::readlinkat(procFd_, PidPath(pid, "exe").text, path, sizeof path);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

Timebase LinuxProcessSource::timebase() const {
    // Clock ticks to nanoseconds, reduced so that both fit 32 bits.
    std::uint64_t numer = 1'000'000'000, denom = ticksPerSecond_;
    std::uint64_t a = numer, b = denom;
    while (b != 0) {
        const std::uint64_t t = a % b;
        a = b;
        b = t;
    }
    return Timebase{std::uint32_t(numer / a), std::uint32_t(denom / a)};
}

std::optional<HostCpuTicks> LinuxProcessSource::hostCpuTicks() const {
    std::string text;
    if (!readFile(procFd_, "stat", text) || !text.starts_with("cpu "))
        return std::nullopt;
    std::string_view rest = std::string_view(text).substr(4);
    std::uint64_t v[8] = {}; // user nice system idle iowait irq softirq steal
    for (auto& x : v)
        if (!number(nextField(rest), x))
            return std::nullopt;
    return HostCpuTicks{std::uint32_t(v[0]), std::uint32_t(v[2] + v[5] + v[6] + v[7]),
                        std::uint32_t(v[3] + v[4]), std::uint32_t(v[1])};
}

ProcessHandleResult LinuxProcessSource::open(std::int32_t pid) const {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0)
        return {nullptr, errno};
    return {std::make_unique<PidfdHandle>(int(fd)), 0};
}

std::shared_ptr<ProcessSource> systemProcessSource() {
    static const auto shared = std::make_shared<LinuxProcessSource>();
    return shared;
}

} // namespace platform
