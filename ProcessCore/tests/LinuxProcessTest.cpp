// SPDX-License-Identifier: GPL-3.0-or-later
// The core over the real process table, with children that the test starts itself.

#include "ProcessCore/EndProcedure.h"
#include "ProcessCore/ProcessActions.h"
#include "ProcessCore/ProcessSampler.h"
#include "platform/linux/LinuxProcessSource.h"
#include "platform/qt/QtTimerSource.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace std::chrono_literals;
using processcore::ProcessActionError;
using processcore::ProcessRow;
using processcore::ProcessSampler;
using processcore::ProcessSnapshot;
using processcore::testing::answer;
using processcore::testing::Child;

namespace {

// Each call gives a new sampler with no earlier sample to compare with. A CPU figure needs two
// samples from the same sampler, so a test must keep the object between them.
ProcessSampler systemSampler() {
    return ProcessSampler(platform::systemProcessSource(),
                          std::make_shared<platform::SystemClock>());
}

// Returns a copy, so the row outlives the snapshot, even a temporary one. An empty result means
// that the pid was not listed, which some tests expect.
std::optional<ProcessRow> rowOf(const ProcessSnapshot& snapshot, std::int32_t pid) {
    for (const auto& r : snapshot.rows)
        if (r.pid() == pid)
            return r;
    return std::nullopt;
}

// CPU time of the calling process over all its threads. Seconds are widened to 64 bits before the
// multiplication: 2 s and 500 ns give 2'000'000'500.
std::uint64_t cpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::uint64_t(t.tv_sec) * 1'000'000'000 + std::uint64_t(t.tv_nsec);
}

// Sleeps until told 'q'; says "ready" first.
int sleeper(int commands, int answers) {
    // Anything set up before this call, such as an ignored signal or a changed user, is in force
    // once the parent has read "ready".
    answer(answers, "ready");
    char c = 0;
    // Other bytes are skipped; end of input or a read error ends the loop as 'q' does, so the
    // child does not wait on a closed channel.
    while (::read(commands, &c, 1) == 1 && c != 'q') {
    }
    return 0;
}

std::string ownExecutable() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

} // namespace

TEST(LinuxProcesses, ABusyChildsFigureAgreesWithItsOwnCpuClock) {
    // The child spins and, when asked, tells its own CPU time.
    Child busy([](int commands, int answers) {
        // volatile keeps the compiler from dropping the loop, which has no other effect.
        volatile std::uint64_t sink = 0;
        for (;;) {
            for (int i = 0; i < 20000; ++i)
                sink = sink + std::uint64_t(i) * 7;
            pollfd p{commands, POLLIN, 0};
            // A timeout of 0 makes poll return at once, so the child keeps burning CPU between
            // questions instead of sleeping in the kernel.
            if (poll(&p, 1, 0) > 0) {
                char c = 0;
                if (::read(commands, &c, 1) != 1 || c == 'q')
                    return 0;
                answer(answers, std::to_string(cpuNanoseconds()));
            }
        }
    });
    // One letter out, one line back. A missing answer becomes 0, and the check that the second
    // figure exceeds the first then fails if it was the later one.
    const auto ask = [&] {
        busy.send('t');
        return std::stoull(busy.readLine().value_or("0"));
    };
    // The first answer is thrown away: it only shows that the child has reached its loop before
    // the first sample.
    ask();
    ProcessSampler sampler = systemSampler();
    // The order of the next steps matters: the child's own interval lies inside the one between
    // the two samples, and the outer clock readings enclose both samples. That lets the tolerance
    // below be computed from measured times.
    const auto firstSampleStart = std::chrono::steady_clock::now();
    sampler.sample({});
    const auto wallBefore = std::chrono::steady_clock::now();
    const std::uint64_t cpuBefore = ask();
    std::this_thread::sleep_for(1500ms);
    const std::uint64_t cpuAfter = ask();
    const auto wallAfter = std::chrono::steady_clock::now();
    const auto snapshot = sampler.sample({});
    const auto secondSampleEnd = std::chrono::steady_clock::now();

    ASSERT_GT(cpuAfter, cpuBefore);
    // Percent of one core: 1.35 s of CPU time in 1.5 s of wall time gives 90.
    const double own =
        double(cpuAfter - cpuBefore) * 100.0 /
        double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(wallAfter - wallBefore).count());
    const auto row = rowOf(snapshot, busy.pid());
    ASSERT_TRUE(row);
    // The kernel counts in clock ticks, and the sampler reads the child somewhere inside
    // each sample, so the two intervals differ by at most the time the samples took (long
    // on a busy machine or under the sanitizers): the child may have run or waited all
    // of it. Beyond that the figures must agree.
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    // The time spent sampling, as percent of the child's interval: 0.01 s for the first and 0.02 s
    // for the second over 1.5 s give 2 points.
    const double samplesShare =
        100.0 * (seconds(wallBefore - firstSampleStart) + seconds(secondSampleEnd - wallAfter)) /
        seconds(wallAfter - wallBefore);
    // The base tolerance is a tenth of the figure but at least 5 points: 9 for a figure of 90, 5
    // for one of 30. With a samples' share of 2 the first may differ by 11.
    EXPECT_NEAR(row->cpu, own, std::max(5.0, own * 0.1) + samplesShare)
        << "child's own figure " << own << ", samples' share of the interval " << samplesShare;
}

TEST(LinuxProcesses, ASleepingChildHasItsParentStartTimeAndProgram) {
    // The wall clock is read on both sides of the fork, so the child's true start lies between the
    // two readings.
    const auto before = std::chrono::system_clock::now();
    Child child(sleeper);
    ASSERT_EQ(child.readLine(), "ready");
    const auto after = std::chrono::system_clock::now();
    ProcessSampler sampler = systemSampler();
    const auto first = sampler.sample({});
    // The gap gives the second sample an interval over which it can compute a CPU figure.
    std::this_thread::sleep_for(50ms);
    const auto second = sampler.sample({});

    const auto row = rowOf(second, child.pid());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->parentPID, getpid());
    EXPECT_EQ(row->path, ownExecutable());
    EXPECT_EQ(row->name, std::filesystem::path(ownExecutable()).filename().string());
    EXPECT_FALSE(row->isApplication);
    EXPECT_TRUE(row->canEnd);
    EXPECT_GT(row->memory, 0);
    // -1 means that there is no figure yet, as after a single sample; 0 is a real figure and the
    // likely one for a sleeping child.
    EXPECT_EQ(rowOf(first, child.pid())->cpu, -1);
    EXPECT_GE(row->cpu, 0);
    // The start time lies within the fork, give or take what the kernel rounds away: the
    // boot time is whole seconds (up to one early) and the start whole clock ticks.
    const double start = double(row->id.startSeconds) + double(row->id.startMicroseconds) / 1e6;
    const auto seconds = [](auto t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    // At 100 ticks a second the lower bound is 1.011 s before the fork: one second for the boot
    // time, 0.01 s for the tick and a millisecond to spare.
    EXPECT_GE(start, seconds(before) - 1.0 - 1.0 / double(sysconf(_SC_CLK_TCK)) - 0.001);
    EXPECT_LE(start, seconds(after) + 1.0);
    // The identity must come out the same in every sample, since the actions use it to recognise
    // the process later.
    EXPECT_EQ(rowOf(first, child.pid())->id, row->id);
}

TEST(LinuxProcesses, TheMonitorAndItsAncestorsCannotBeEnded) {
    ProcessSampler sampler = systemSampler();
    const auto snapshot = sampler.sample({});
    const auto self = rowOf(snapshot, getpid());
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->canEnd);
    // The parent is checked only if it has a row; it may be missing from the list.
    if (const auto parent = rowOf(snapshot, getppid())) {
        EXPECT_FALSE(parent->canEnd);
    }
    // Even a row that claims it may be ended is refused on fresh data.
    ProcessRow claim = *self;
    // Only the flag is altered, so identity and path still match and the refusal must come from
    // the fresh check of ancestry.
    claim.canEnd = true;
    EXPECT_EQ(processcore::ProcessActions::signal(sampler.source(), claim, false),
              ProcessActionError::protectedProcess());
    for (const auto& r : snapshot.rows)
        EXPECT_GE(r.pid(), 2);
}

TEST(LinuxProcesses, AChildThatDroppedToAnotherUserIsNotListed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "dropping to another user needs root";
    // This child keeps its user. Its row in the last sample shows that the other one is missing
    // because of the change of user.
    Child mine(sleeper);
    // Listed once as the user's, then it drops to another user when told.
    Child dropping([](int commands, int answers) {
        answer(answers, "ready");
        char c = 0;
        if (::read(commands, &c, 1) != 1)
            return 1;
        // The groups go first: after setuid has given up root, the process may no longer change
        // them. If a step fails, the child exits without a second "ready" and the parent's
        // assertion fails.
        if (setgroups(0, nullptr) != 0 || setgid(testsupport::unprivilegedGid) != 0 ||
            setuid(testsupport::unprivilegedUid) != 0)
            return 125;
        // sleeper writes "ready" again, which tells the parent that the change of user is
        // complete.
        return sleeper(commands, answers);
    });
    ASSERT_EQ(mine.readLine(), "ready");
    ASSERT_EQ(dropping.readLine(), "ready");
    ProcessSampler sampler = systemSampler();
    // The same sampler sees the child before and after, so a process it already knows must also
    // leave the list when its user changes.
    EXPECT_TRUE(rowOf(sampler.sample({}), dropping.pid()));
    dropping.send('d');
    ASSERT_EQ(dropping.readLine(), "ready");
    const auto snapshot = sampler.sample({});
    EXPECT_TRUE(rowOf(snapshot, mine.pid()));
    EXPECT_FALSE(rowOf(snapshot, dropping.pid()));
}

// The cheaper refresh of a known process agrees with a full read on everything it gives,
// sample after sample, and fails once the process ended.
TEST(LinuxProcesses, ARefreshAgreesWithAFullRead) {
    auto child = std::make_unique<Child>(sleeper);
    ASSERT_EQ(child->readLine(), "ready");
    const std::int32_t pid = child->pid();
    platform::LinuxProcessSource source;
    for (int round = 0; round < 2; ++round) {
        source.listAllPids(); // a new sample
        // Both reads belong to the same sample, and the child is blocked in read, so its counters
        // should stand still between them.
        const auto full = source.read(pid, true);
        const auto refreshed = source.refresh(pid, true);
        ASSERT_TRUE(full && refreshed);
        EXPECT_EQ(refreshed->info.pid, full->info.pid);
        EXPECT_EQ(refreshed->info.ppid, full->info.ppid);
        EXPECT_EQ(refreshed->info.comm, full->info.comm);
        EXPECT_EQ(refreshed->info.startSeconds, full->info.startSeconds);
        EXPECT_EQ(refreshed->info.startMicroseconds, full->info.startMicroseconds);
        // The user is the exception: a refresh leaves it at 0 whoever owns the process, so
        // ownership must come from a full read.
        EXPECT_EQ(refreshed->info.uid, 0u);
        EXPECT_EQ(refreshed->task, full->task);
        EXPECT_EQ(refreshed->usage, full->usage);
        EXPECT_EQ(refreshed->path, full->path);
        EXPECT_EQ(refreshed->layout, full->layout);
    }
    // Destroying the Child ends the process; the new listing then starts another sample, in which
    // the refresh must find nothing.
    child.reset();
    source.listAllPids();
    EXPECT_FALSE(source.refresh(pid, true));
}

namespace {

// One way of ending a child. expectedSignal decides two checks: a signal number means that the
// child died of it without a warning, 0 that it survived and the notice is a warning.
struct EndCase {
    const char* name;
    bool force;
    bool ignoresTerminate;
    int expectedSignal; // 0: still running after the watch
    const char* expectedOutcome;
};

class EndingAChild : public ::testing::TestWithParam<EndCase> {};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

TEST_P(EndingAChild, ReportsTheOutcome) {
    const EndCase& c = GetParam();
    Child child([&](int commands, int answers) {
        // Set before sleeper writes "ready", so the parent cannot send its signal before the child
        // ignores it.
        if (c.ignoresTerminate)
            signal(SIGTERM, SIG_IGN);
        return sleeper(commands, answers);
    });
    ASSERT_EQ(child.readLine(), "ready");
    auto source = platform::systemProcessSource();
    ProcessSampler sampler(source, std::make_shared<platform::SystemClock>());
    const auto row = rowOf(sampler.sample({}), child.pid());
    ASSERT_TRUE(row);

    platform::QtTimerSource timers;
    int refreshes = 0;
    // There are no applications here, so the procedure has only signals to end the child with,
    // unlike the X11 test, where it asks the window.
    processcore::EndProcedure procedure({source, nullptr, &timers, [&](std::function<void()> done) {
                                             ++refreshes;
                                             done();
                                         }});
    ASSERT_TRUE(procedure.end({"t", *row, c.force}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !procedure.ending(); }, 10s));
    EXPECT_EQ(procedure.notice(), row->name + c.expectedOutcome);
    EXPECT_EQ(procedure.warning(), c.expectedSignal == 0);
    EXPECT_EQ(refreshes, 1);
    if (c.expectedSignal != 0) {
        // sleeper would return 0 on a normal end, so the wait status tells death by the expected
        // signal from an ordinary exit.
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.expectedSignal) << status;
    } else {
        EXPECT_TRUE(child.running());
    }
}

// The third case shows that ignoring SIGTERM does not help against force: SIGKILL cannot be
// ignored. The last one gets only SIGTERM, and the procedure must stop watching and say so,
// without going on to SIGKILL.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndingAChild,
    ::testing::Values(EndCase{"terminate", false, false, SIGTERM, " 已退出。"},
                      EndCase{"force", true, false, SIGKILL, " 已退出。"},
                      EndCase{"forceOnAStubbornOne", true, true, SIGKILL, " 已退出。"},
                      EndCase{"stubborn", false, true, 0, " 已收到退出请求，仍在运行。"}),
    [](const auto& info) { return std::string(info.param.name); });

// exec keeps the pid and the start time, so the identity in the old row still fits. Only the
// program's path shows that the row describes something else.
TEST(LinuxProcesses, AChildThatReplacedItsProgramIsNotSignalled) {
    // Replaces itself with sleep(1) when told to.
    Child child([](int commands, int answers) {
        answer(answers, "ready");
        char c = 0;
        if (::read(commands, &c, 1) == 1)
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        return 1;
    });
    ASSERT_EQ(child.readLine(), "ready");
    ProcessSampler sampler = systemSampler();
    const auto row = rowOf(sampler.sample({}), child.pid());
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->canEnd);

    child.send('x');
    std::error_code ec;
    const auto exe = "/proc/" + std::to_string(child.pid()) + "/exe";
    // Until exec has happened the old row is still valid, and the calls below would really end the
    // child.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::filesystem::read_symlink(exe, ec) != row->path; }));
    EXPECT_EQ(processcore::ProcessActions::signal(sampler.source(), *row, false),
              ProcessActionError::changed());
    EXPECT_EQ(processcore::ProcessActions::signal(sampler.source(), *row, true),
              ProcessActionError::changed());
    EXPECT_FALSE(processcore::ProcessActions::isAlive(sampler.source(), *row));
    // The next sample sees the new program, though the identity stayed the same.
    const auto after = rowOf(sampler.sample({}), child.pid());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, row->id);
    EXPECT_EQ(after->path, std::filesystem::read_symlink(exe, ec).string());
    EXPECT_EQ(after->name, "sleep");
    // A signal sent in spite of the refusal would have time to take effect here, and the running
    // check would then notice it.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(child.running());
    kill(child.pid(), SIGKILL);
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

namespace {

struct ProgramFileCase {
    const char* name;
    bool replace; // a new file renamed over the program's; otherwise the file is deleted
};

class ProgramFileGone : public ::testing::TestWithParam<ProgramFileCase> {};

void PrintTo(const ProgramFileCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

// A program whose file was replaced or deleted while it runs (an update, a rebuild) is
// still the same process running the same program: its row shows " (deleted)" from the
// next sample on, and the actions accept that row and end the process.
TEST_P(ProgramFileGone, TheRowShowsItAndTheProcessCanBeEnded) {
    // The test works on its own copy, because it replaces or deletes the file and must leave the
    // system's program alone.
    testsupport::TempDir dir("vantrel-exe");
    const auto program = dir.path() / "sleep";
    std::filesystem::copy_file("/bin/sleep", program);
    const std::string programPath = program.string();
    Child child([&](int, int) {
        execl(programPath.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        return 1;
    });
    std::error_code ec;
    const auto exe = "/proc/" + std::to_string(child.pid()) + "/exe";
    // Between fork and exec the link still names the test's own executable; a row taken then would
    // have the wrong path.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return std::filesystem::read_symlink(exe, ec) == program; }));
    ProcessSampler sampler = systemSampler();
    const auto before = rowOf(sampler.sample({}), child.pid());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->path, programPath);

    if (GetParam().replace) {
        // The new file is written under another name and renamed into place. Writing into the
        // running program's file would fail with ETXTBSY; the rename leaves the old file to the
        // process, without a name.
        std::filesystem::copy_file("/bin/sleep", dir.path() / "sleep.new");
        std::filesystem::rename(dir.path() / "sleep.new", program);
    } else {
        std::filesystem::remove(program);
    }
    const auto after = rowOf(sampler.sample({}), child.pid());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->path, programPath + " (deleted)");
    EXPECT_TRUE(after->canEnd);
    // The actions get the row from the later sample. The earlier one lacks the suffix, so its path
    // no longer equals what the kernel reports.
    EXPECT_EQ(processcore::ProcessActions::verify(sampler.source(), *after), std::nullopt);
    EXPECT_EQ(processcore::ProcessActions::signal(sampler.source(), *after, false), std::nullopt);
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramFileGone,
                         ::testing::Values(ProgramFileCase{"replaced", true},
                                           ProgramFileCase{"deleted", false}),
                         [](const auto& info) { return std::string(info.param.name); });
