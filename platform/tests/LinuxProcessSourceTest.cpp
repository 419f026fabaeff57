// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/LinuxControlGroups.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::LinuxProcessSource;
using platform::ProcessRecord;

namespace {

// Reads processes from made-up /proc trees with known figures, then from the real system and from
// forked children. FakeProc writes the files, the helpers stat and statusOf build their text, and
// the tests compare the records that LinuxProcessSource gives back. The source takes the roots of
// the process and control group trees as arguments and uses the system's own when given none.
// Times in stat lines count clock ticks, so expected values are worked out from hz instead of
// being fixed.
const std::uint64_t hz = std::uint64_t(sysconf(_SC_CLK_TCK));

// A /proc tree with the files the source reads; the boot time is second 1,700,000,000.
struct FakeProc {
    testsupport::TempDir dir{"fake-proc"};
    FakeProc() {
        // The cpu0 line holds other figures than the total above it, so a reader that took the
        // wrong line would be noticed.
        dir.write("stat", "cpu  4294967300 20 300 4000 50 6 7 8 0 0\n"
                          "cpu0 1 2 3 4 5 6 7 8 0 0\n"
                          "intr 0\nctxt 1\nbtime 1700000000\nprocesses 5\n");
        // Folders whose names are not numbers, which the list of process ids has to leave out.
        dir.make("self");
        dir.make("sys");
    }
    // The exe link is made last, because it needs the pid's folder, which the two writes create.
    // Its target need not exist, and with an empty exe there is no link at all.
    void process(const std::string& pid, const std::string& stat, const std::string& status,
                 const std::string& exe = {}) const {
        dir.write(pid + "/stat", stat);
        dir.write(pid + "/status", status);
        if (!exe.empty())
            std::filesystem::create_symlink(exe, dir.path() / pid / "exe");
    }
};

// A whole stat line (52 fields) with the program laid out at startcode 0x400000,
// endcode 0x401000, startstack 0x7ffc0000 and arg_start 0x7ffc1000.
std::string stat(const std::string& pidAndComm, char state, const std::string& flags,
                 std::uint64_t utime, std::uint64_t stime, std::uint64_t start) {
    // Counted as in proc(5), the parent 77 is field 4, the flags 9, utime and stime 14 and 15, the
    // start time 22, and the size 1000 and resident pages 10 are fields 23 and 24. The addresses
    // are in decimal: 4194304 is 0x400000.
    return pidAndComm + " " + state + " 77 1 1 0 -1 " + flags + " 0 0 0 0 " +
           std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 " +
           std::to_string(start) +
           " 1000 10 18446744073709551615 4194304 4198400 2147221504 0 0 0 0 0 0 0 0 0 17 0 0 0 0 "
           "0 0"
           " 4202496 4206592 4210688 2147225600 2147225700 2147225700 2147225800 0\n";
}

const char* statusOf(const char* uids, const char* gids, const char* memory) {
    // The next call on the same thread overwrites this buffer, so the returned pointer must be
    // used or copied before then. Passing it to FakeProc::process copies it at once.
    static thread_local std::string text;
    text = std::string("Name:\tx\nState:\tS (sleeping)\nUid:\t") + uids + "\nGid:\t" + gids + "\n" +
           memory;
    return text.c_str();
}

} // namespace

TEST(LinuxProcessSource, ReadsOneProcessFromItsFiles) {
    FakeProc proc;
    // The command name holds ") " and spaces: it ends at the last ")".
    proc.process("4321",
                 stat("4321 (a) b (c) )", 'S', "4194560", 3 * hz + 7, 2 * hz, 123 * hz + hz / 4),
                 statusOf("1000\t1000\t1000\t1000", "100\t100\t100\t100",
                          "VmRSS:\t   5000 kB\nRssAnon:\t    300 kB\nVmSwap:\t     12 kB\n"),
                 "/opt/app/bin/tool (deleted)");
    LinuxProcessSource source(proc.dir.str());
    EXPECT_EQ(source.bootTime(), 1'700'000'000u);
    const auto record = source.read(4321, true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->info.pid, 4321);
    EXPECT_EQ(record->info.ppid, 77);
    EXPECT_EQ(record->info.comm, "a) b (c) ");
    EXPECT_EQ(record->info.uid, 1000u);
    // None of the kernel flags in 4194560 has a counterpart in the record, and all the ids are
    // equal, so no flag is set.
    EXPECT_EQ(record->info.flags, 0u);
    // The start time counts from boot: 123 whole seconds are added to 1,700,000,000, and the
    // quarter second left over becomes the microseconds. With hz at 100 that is 25 ticks, or
    // 250,000.
    EXPECT_EQ(record->info.startSeconds, 1'700'000'123u);
    EXPECT_EQ(record->info.startMicroseconds, (hz / 4) * 1'000'000 / hz);
    EXPECT_EQ(record->path, "/opt/app/bin/tool (deleted)");
    EXPECT_EQ(record->layout,
              (platform::ProgramLayout{0x400000, 0x401000, 0x7ffc0000, 0x7ffc1000}));
    const auto withoutPath = source.read(4321, false);
    ASSERT_TRUE(withoutPath);
    EXPECT_EQ(withoutPath->path, "");
    // Leaving out the path must not change anything else in the record.
    EXPECT_EQ(withoutPath->info, record->info);
    // Task times stay in clock ticks, while the resident size is turned from kB into bytes.
    EXPECT_EQ(record->task, (platform::TaskInfo{3 * hz + 7, 2 * hz, 5000 * 1024}));
    ASSERT_TRUE(record->usage);
    // Usage times are in nanoseconds: with hz at 100, 307 ticks give 3,070,000,000.
    EXPECT_EQ(record->usage->userTime, 3'000'000'000u + 7 * 1'000'000'000ULL / hz);
    EXPECT_EQ(record->usage->systemTime, 2'000'000'000u);
    // RssAnon and VmSwap together, 300 + 12 kB; the larger VmRSS, which also counts file-backed
    // pages, is not used.
    EXPECT_EQ(record->usage->physFootprint, 312u * 1024);
    // The task times turn into the same nanoseconds through the timebase.
    const auto base = source.timebase();
    EXPECT_EQ(record->task.totalSystem * base.numer / base.denom, record->usage->systemTime);
}

namespace {

// `line` with field `n` (numbered as in proc(5), the pid being 1) set to `value`.
std::string withField(const std::string& line, int n, std::uint64_t value) {
    // The command name may hold spaces and parentheses, so splitting into fields starts after the
    // last ")"; the + 2 below skips it and the space that follows.
    const auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    // The list starts at field 3, the state, so field 14 is at index 11. at() throws for a number
    // outside the line, including one below 3, where the cast wraps round.
    fields.at(std::size_t(n - 3)) = std::to_string(value);
    std::string out = line.substr(0, close + 1);
    for (const auto& field : fields)
        out += " " + field;
    return out + "\n";
}

} // namespace

// The memory figures of a process whose stat line shows no sign of memory activity
// (faults, size, resident pages, CPU time) are taken over from the last refresh, and read
// again once any of them moved, or after a few refreshes at the latest.
TEST(LinuxProcessSource, RefreshReadsTheMemoryAgainWhenTheStatLineMoved) {
    const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
    const std::string base = stat("50 (worker)", 'S', "4194560", 5, 2, 100);
    for (const int field : {10, 12, 14, 15, 23, 24}) { // minflt majflt utime stime vsize rss
        SCOPED_TRACE(field);
        FakeProc proc;
        proc.process("50", base,
                     statusOf("0\t0\t0\t0", "0\t0\t0\t0", "VmRSS:\t 1200 kB\nVmSwap:\t 12 kB\n"));
        // 300 resident pages less 100 shared ones leave 200.
        proc.dir.write("50/statm", "1000 300 100 1 0 200 0\n"); // 200 pages of its own
        LinuxProcessSource source(proc.dir.str());
        // Gives 0 when there is no record or no usage, which matches none of the figures expected
        // below.
        const auto footprint = [&] {
            const auto record = source.refresh(50, false);
            return record && record->usage ? record->usage->physFootprint : 0;
        };
        EXPECT_EQ(footprint(), 200 * page + 12 * 1024);

        // Only statm changes here. With the stat line as it was, the refresh must still give the
        // old 200 pages.
        proc.dir.write("50/statm", "1000 400 100 1 0 300 0\n");
        EXPECT_EQ(footprint(), 200 * page + 12 * 1024);
        // Just the one field under test moves, and that alone must cause the memory to be read
        // again.
        proc.dir.write("50/stat", withField(base, field, 7777));
        EXPECT_EQ(footprint(), 300 * page + 12 * 1024);

        proc.dir.write("50/statm", "1000 450 100 1 0 350 0\n");
        // Starts at 1 because the loop's condition makes the first refresh itself. The count ends
        // as the number of the refresh that showed the new figure, and the bound of 10 ends the
        // loop if none does.
        int refreshes = 1;
        while (footprint() != 350 * page + 12 * 1024 && refreshes < 10)
            ++refreshes;
        // The first refresh after the change still gives the kept figure, and the fifth at the
        // latest gives the new one.
        EXPECT_GT(refreshes, 1);
        EXPECT_LE(refreshes, 5);
    }
}

namespace {

struct FlagCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    char state;
    const char* kernelFlags;
    // Real, effective, saved and file system id, separated by tabs as in the status file.
    const char* uids;
    const char* gids;
    std::uint32_t expected;
};

class Flags : public ::testing::TestWithParam<FlagCase> {};

// GoogleTest finds this through the argument's namespace, so it has to stay beside FlagCase.
// Without it, a failure would print the struct's raw bytes.
void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

TEST_P(Flags, TranslateStateKernelFlagsAndIds) {
    const FlagCase& c = GetParam();
    FakeProc proc;
    proc.process("50", stat("50 (x)", c.state, c.kernelFlags, 0, 0, 0),
                 statusOf(c.uids, c.gids, ""));
    const auto record = LinuxProcessSource(proc.dir.str()).read(50, true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->info.flags, c.expected);
    // No RssAnon line (a kernel thread's status): no usage record, no path.
    EXPECT_FALSE(record->usage);
    EXPECT_EQ(record->path, "");
}

// The state or the kernel flag is enough to mark a process as exiting: "dead" has state X and no
// flags, "exitingFlag" has state S and the bit 4, and the zombie has both, 4194308 being 4194304 +
// 4. In "fsUidOnly" just the last id differs, so comparing the real and effective ids would miss
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Flags,
    ::testing::Values(
        FlagCase{"plain", 'R', "4194304", "5\t5\t5\t5", "5\t5\t5\t5", 0},
        FlagCase{"kernelThread", 'I', "2129984", "0\t0\t0\t0", "0\t0\t0\t0",
                 platform::processFlagSystem},
        FlagCase{"zombie", 'Z', "4194308", "5\t5\t5\t5", "5\t5\t5\t5",
                 platform::processFlagExiting},
        FlagCase{"dead", 'X', "0", "5\t5\t5\t5", "5\t5\t5\t5", platform::processFlagExiting},
        FlagCase{"exitingFlag", 'S', "4", "5\t5\t5\t5", "5\t5\t5\t5", platform::processFlagExiting},
        FlagCase{"setUid", 'S', "0", "5\t0\t0\t0", "5\t5\t5\t5", platform::processFlagSetId},
        FlagCase{"fsUidOnly", 'S', "0", "5\t5\t5\t6", "5\t5\t5\t5", platform::processFlagSetId},
        FlagCase{"setGid", 'S', "0", "5\t5\t5\t5", "5\t7\t7\t7", platform::processFlagSetId}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxProcessSource, BrokenOrMissingFilesGiveNothing) {
    FakeProc proc;
    // Process 60 has a stat line that stops after the parent, 61 has no parentheses round its
    // name, 62 has a whole stat line but no ids in its status, and 63 has no folder at all.
    proc.process("60", "60 (x) S 1", statusOf("0\t0\t0\t0", "0\t0\t0\t0", ""));
    proc.process("61", "61 x S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5",
                 statusOf("0\t0\t0\t0", "0\t0\t0\t0", ""));
    proc.process("62", stat("62 (x)", 'S', "0", 0, 0, 0), "Name:\tx\n");
    LinuxProcessSource source(proc.dir.str());
    EXPECT_FALSE(source.read(60, true));
    EXPECT_FALSE(source.read(61, true));
    EXPECT_FALSE(source.read(62, true));
    EXPECT_FALSE(source.read(63, true));
    EXPECT_FALSE(source.owner(63));
}

TEST(LinuxProcessSource, ListsNumericEntriesAndTellsTheirOwner) {
    FakeProc proc;
    proc.process("7", stat("7 (a)", 'S', "0", 0, 0, 0), statusOf("0\t0\t0\t0", "0\t0\t0\t0", ""));
    proc.process("12", stat("12 (b)", 'S', "0", 0, 0, 0), statusOf("0\t0\t0\t0", "0\t0\t0\t0", ""));
    // Starts with digits without being a number: a parser that stopped at the first letter would
    // list it as 123.
    proc.dir.make("0123abc");
    LinuxProcessSource source(proc.dir.str());
    auto pids = source.listAllPids();
    ASSERT_TRUE(pids);
    // A folder's entries come in no set order.
    std::sort(pids->begin(), pids->end());
    EXPECT_EQ(*pids, (std::vector<std::int32_t>{7, 12}));
    // Only root can give a folder to another user. The status file says uid 0, so getting 4242
    // shows that the owner is taken from the folder and not from that file.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((proc.dir.path() / "12").c_str(), 4242, 4242), 0);
        EXPECT_EQ(source.owner(12), 4242u);
    }
    EXPECT_EQ(source.owner(7), std::uint32_t(geteuid()));
}

TEST(LinuxProcessSource, HostTicksFoldTheLinuxCountersIntoFourWrappingOnes) {
    FakeProc proc;
    const auto ticks = LinuxProcessSource(proc.dir.str()).hostCpuTicks();
    ASSERT_TRUE(ticks);
    // user 2^32 + 4 wraps to 4; system = 300 + irq 6 + softirq 7 + steal 8; idle = 4000 +
    // iowait 50.
    EXPECT_EQ(*ticks, (platform::HostCpuTicks{4, 321, 4050, 20}));
    // Without a cpu line there is no value at all, rather than four zeros.
    proc.dir.write("stat", "intr 0\n");
    EXPECT_FALSE(LinuxProcessSource(proc.dir.str()).hostCpuTicks());
    EXPECT_FALSE(LinuxProcessSource("/nonexistent").listAllPids());
}

TEST(LinuxProcessSource, ReadsTheRealTableAndItself) {
    LinuxProcessSource source;
    const auto pids = source.listAllPids();
    ASSERT_TRUE(pids);
    EXPECT_NE(std::find(pids->begin(), pids->end(), getpid()), pids->end());
    const auto self = source.read(getpid(), true);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->info.pid, getpid());
    EXPECT_EQ(self->info.ppid, getppid());
    EXPECT_EQ(self->info.uid, geteuid());
    EXPECT_EQ(self->path, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(self->usage);
    EXPECT_TRUE(source.hostCpuTicks());
    // One system source for the whole program, so that all its identities agree.
    EXPECT_EQ(platform::systemProcessSource(), platform::systemProcessSource());
}

// For a user other than root, the owner of a process whose files are kept comes from its
// kept folder: the user's own for a live process, even one that made itself
// non-dumpable (its files then belong to root), and nothing once it ended.
TEST(LinuxProcessSource, TheOwnerOfAKnownProcessComesFromItsKeptFolder) {
    // The body reports through its exit status: 1 for a failed set-up, 2 when the list or the
    // refresh fails, 3 for a wrong owner while the process lives, 4 for an owner after its end,
    // and 0 when all went well.
    const auto result = testsupport::runUnprivileged([] {
        int ready[2];
        if (pipe(ready) != 0)
            return 1;
        const pid_t sleeper = fork();
        if (sleeper < 0)
            return 1;
        if (sleeper == 0) {
            // Comes before the byte is written, so that once the parent has read it, the child is
            // already non-dumpable.
            prctl(PR_SET_DUMPABLE, 0);
            [[maybe_unused]] const ssize_t n = write(ready[1], "r", 1);
            pause();
            _exit(0);
        }
        char c = 0;
        if (read(ready[0], &c, 1) != 1)
            return 1;
        LinuxProcessSource source;
        const bool listed = source.listAllPids().has_value();
        // The refresh is what makes the source keep the process's files, so it has to come before
        // the first question about the owner.
        const bool kept = source.refresh(sleeper, false).has_value();
        const auto live = source.owner(sleeper);
        kill(sleeper, SIGKILL);
        // Reaping matters here: a killed child that nobody waited for would remain as a zombie and
        // still have its folder.
        waitpid(sleeper, nullptr, 0);
        const auto ended = source.owner(sleeper);
        // The results are judged only now, so that an early return does not leave the sleeping
        // child behind.
        if (!listed || !kept)
            return 2;
        if (live != std::uint32_t(getuid()))
            return 3;
        if (ended)
            return 4;
        return 0;
    });
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(LinuxProcessSource, AHandleSignalsItsOwnProcessOnly) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    LinuxProcessSource source;
    auto opened = source.open(child);
    ASSERT_TRUE(opened.handle) << opened.error;
    // send gives 0 or an errno value. The waitpid below shows that the signal reached the child,
    // and also reaps it for the checks after it.
    EXPECT_EQ(opened.handle->send(platform::ProcessSignal::kill), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Reaped: the handle's process is gone for good.
    EXPECT_EQ(opened.handle->send(platform::ProcessSignal::terminate), ESRCH);
    EXPECT_EQ(source.open(child).error, ESRCH);
}

// The control group comes from the "0::" line of the process's cgroup file, whatever the
// other lines and the name hold; a group path never leads out of the hierarchy.
TEST(LinuxProcessSource, ReadsTheControlGroupAndKeepsItsPathsInsideTheHierarchy) {
    FakeProc proc;
    testsupport::TempDir groups("fake-cgroup");
    // The backslash and x2d are literal characters of the folder's name, systemd's escape for a
    // hyphen, and must come through unchanged.
    const std::string odd = "/user.slice/app.slice/app-gnome-org.example.My\\x2dEditor-22.scope";
    groups.write(odd.substr(1) + "/cpu.stat", "usage_usec 4200\nuser_usec 4000\n");
    groups.write(odd.substr(1) + "/cgroup.procs", "12\n345\n");
    groups.write("secret/cpu.stat", "usage_usec 1\n");
    // The group "secret" may be read under its own name, while "link" reaches the same folder
    // through a symbolic link, so a refusal of "/link" is down to the link.
    std::filesystem::create_directory_symlink(groups.path() / "secret", groups.path() / "link");
    // The cases cover a "0::" line after other lines, a name with a space, the root group, and a
    // file without a "0::" line, which gives no group.
    const std::vector<std::pair<std::string, std::optional<std::string>>> files = {
        {"12:memory:/x\n1:name=systemd:/y\n0::" + odd + "\n", odd},
        {"0::/a b/app-x-1.scope\n", "/a b/app-x-1.scope"},
        {"0::/\n", "/"},
        {"4:cpu:/only/v1\n", std::nullopt},
    };
    LinuxProcessSource source(proc.dir.str(), groups.str());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string pid = std::to_string(100 + i);
        proc.dir.write(pid + "/cgroup", files[i].first);
        EXPECT_EQ(source.controlGroup(int(100 + i)), files[i].second) << files[i].first;
    }
    EXPECT_FALSE(source.controlGroup(999));
    EXPECT_EQ(source.groupCpuMicroseconds(odd), 4200u);
    EXPECT_EQ(source.groupProcesses(odd), (std::vector<std::int32_t>{12, 345}));
    // "/user.slice/../secret" would end inside the hierarchy, at a cpu.stat that exists, and is
    // refused all the same. A path without a leading slash, an empty one and one with a doubled
    // slash are refused too.
    for (const char* outside : {"/secret/../../x", "/user.slice/../secret", "/link", "link", "",
                                "/user.slice//app.slice"})
        EXPECT_FALSE(source.groupCpuMicroseconds(outside)) << outside;
    EXPECT_EQ(source.groupCpuMicroseconds("/secret"), 1u);
    EXPECT_NE(source.killGroup("/link"), 0);
    // A group is killed by writing to its cgroup.kill, so a file here would mean that the write
    // had followed the link.
    EXPECT_FALSE(std::filesystem::exists(groups.path() / "secret" / "cgroup.kill"));
}

TEST(LinuxControlGroups, FindsTheUnifiedHierarchyInMountinfo) {
    // The line that counts is the one with type cgroup2 after the " - "; the tmpfs and the older
    // cgroup mounts are passed over. Optional fields such as shared:9 may stand before the dash,
    // so the type has no fixed column. Mountinfo writes a space as octal \040, which is turned
    // back into a space in the result.
    EXPECT_EQ(platform::LinuxControlGroups::unifiedRoot(
                  "31 22 0:28 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
                  "32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
                  "41 31 0:38 / /sys/fs/cgroup/my\\040unified rw shared:9 - cgroup2 cgroup2 rw\n"),
              "/sys/fs/cgroup/my unified");
    // Without a cgroup2 mount the result is an empty string.
    EXPECT_EQ(platform::LinuxControlGroups::unifiedRoot("31 22 0:28 / /x rw - tmpfs tmpfs rw\n"),
              "");
}
