// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ProcessSampler.h"

#include "ProcessCore/ProcessActions.h"
#include "ProcessCore/ProcessReader.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeProcessSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace std::chrono_literals;
using processcore::ApplicationMap;
using processcore::ApplicationSample;
using processcore::ProcessRow;
using processcore::ProcessSampler;
using processcore::ProcessSnapshot;
using processcore::testing::FakeProcessSource;

namespace {

struct World {
    std::shared_ptr<FakeProcessSource> source = std::make_shared<FakeProcessSource>(500);
    std::shared_ptr<testsupport::ManualTime> time = std::make_shared<testsupport::ManualTime>();
    ProcessSampler sampler{source, time};

    World() {
        // The sampler's own process (500) under a shell (400), under init.
        source->add(FakeProcessSource::process(400, 1, "/usr/local/bin/fish"));
        source->add(FakeProcessSource::process(500, 400, "/opt/vantrel/vantrel"));
    }
    const ProcessRow* row(const ProcessSnapshot& snapshot, std::int32_t pid) const {
        for (const auto& r : snapshot.rows)
            if (r.pid() == pid)
                return &r;
        return nullptr;
    }
};

} // namespace

TEST(ProcessSampler, FirstSampleHasNoFiguresAndTheSecondMeasuresTheInterval) {
    World w;
    w.source->add(FakeProcessSource::process(42, 500, "/usr/local/bin/worker"));
    w.source->setHostTicks(platform::HostCpuTicks{1000, 500, 8000, 100});

    const auto first = w.sampler.sample({});
    ASSERT_EQ(first.rows.size(), 3u);
    for (const auto& r : first.rows)
        EXPECT_EQ(r.cpu, -1) << r.pid();
    EXPECT_FALSE(first.systemCPU);
    EXPECT_EQ(first.timestamp, w.time->now());

    w.time->advance(2000ms);
    w.source->addCpu(42, 500'000'000); // half a second of CPU in two seconds
    w.source->setHostTicks(platform::HostCpuTicks{1150, 550, 8200, 100});
    const auto second = w.sampler.sample({});
    EXPECT_DOUBLE_EQ(w.row(second, 42)->cpu, 25.0);
    EXPECT_DOUBLE_EQ(w.row(second, 500)->cpu, 0.0);
    ASSERT_TRUE(second.systemCPU);
    EXPECT_DOUBLE_EQ(*second.systemCPU, 200.0 * 100 / 400); // busy 150 + 50 of 400 ticks
    EXPECT_EQ(second.timestamp, w.time->now());
}

namespace {

struct CpuCase {
    const char* name;
    std::chrono::milliseconds elapsed;
    std::int64_t cpuChange; // nanoseconds, may go down
    bool restarted;         // the pid now belongs to a new process
    double expected;
};

class CpuFigure : public ::testing::TestWithParam<CpuCase> {};

void PrintTo(const CpuCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

TEST_P(CpuFigure, ComesOnlyFromTheSameProcessOverAdvancingTime) {
    const CpuCase& c = GetParam();
    World w;
    auto record = FakeProcessSource::process(42, 500, "/usr/local/bin/worker");
    record.usage->userTime = 10'000'000'000;
    w.source->add(record);
    w.sampler.sample({});

    w.time->advance(c.elapsed);
    w.source->update(42, [&](platform::ProcessRecord& r) {
        r.usage->userTime = std::uint64_t(std::int64_t(r.usage->userTime) + c.cpuChange);
        if (c.restarted)
            r.info.startMicroseconds += 1;
    });
    EXPECT_DOUBLE_EQ(w.row(w.sampler.sample({}), 42)->cpu, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CpuFigure,
                         ::testing::Values(CpuCase{"busy", 1000ms, 1'500'000'000, false, 150.0},
                                           CpuCase{"idle", 1000ms, 0, false, 0.0},
                                           CpuCase{"clockDidNotAdvance", 0ms, 1'000'000, false, -1},
                                           CpuCase{"cpuWentDown", 1000ms, -1'000'000, false, -1},
                                           CpuCase{"pidReused", 1000ms, 1'000'000, true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessSampler, AReusedPidReplacesTheOldHistoryEntry) {
    World w;
    w.source->add(FakeProcessSource::process(42, 500, "/usr/local/bin/old"));
    w.sampler.sample({});
    auto fresh = FakeProcessSource::process(42, 500, "/usr/local/bin/new");
    fresh.info.startSeconds += 60;
    w.source->add(fresh);
    w.time->advance(1000ms);
    EXPECT_EQ(w.row(w.sampler.sample({}), 42)->cpu, -1);
    w.time->advance(1000ms);
    w.source->addCpu(42, 100'000'000);
    EXPECT_DOUBLE_EQ(w.row(w.sampler.sample({}), 42)->cpu, 10.0);
}

TEST(ProcessSampler, ProcessesThatVanishAreForgotten) {
    World w;
    w.source->add(FakeProcessSource::process(42, 500, "/usr/local/bin/worker"));
    w.sampler.sample({});
    w.source->remove(42);
    w.time->advance(1000ms);
    EXPECT_EQ(w.row(w.sampler.sample({}), 42), nullptr);
    // Back with the same identity after a sample without it: a first sight again.
    w.source->add(FakeProcessSource::process(42, 500, "/usr/local/bin/worker"));
    w.time->advance(1000ms);
    EXPECT_EQ(w.row(w.sampler.sample({}), 42)->cpu, -1);
}

TEST(ProcessSampler, ListsOnlyReadableProcessesOfTheCurrentUserInKernelOrder) {
    World w;
    w.source->add(FakeProcessSource::process(0, 0, ""));
    w.source->add(FakeProcessSource::process(1, 0, "/sbin/init"));
    w.source->add(FakeProcessSource::process(77, 1, "/usr/local/bin/c"));
    w.source->add(FakeProcessSource::process(30, 1, "/usr/local/bin/other", 1001));
    auto realOnly =
        FakeProcessSource::process(31, 1, "/usr/local/bin/su", FakeProcessSource::defaultUid);
    realOnly.info.ruid = 0; // effective user ours, real user root
    w.source->add(realOnly);
    auto zombie = FakeProcessSource::process(32, 500, "/usr/local/bin/zombie");
    zombie.info.flags |= platform::processFlagExiting;
    w.source->add(zombie);
    w.source->add(FakeProcessSource::process(12, 1, "/usr/local/bin/a"));

    const auto snapshot = w.sampler.sample({});
    std::vector<std::int32_t> pids;
    for (const auto& r : snapshot.rows)
        pids.push_back(r.pid());
    EXPECT_EQ(pids, (std::vector<std::int32_t>{400, 500, 77, 12}));
}

TEST(ProcessSampler, AnotherUsersEntryIsNotReadAtAll) {
    World w;
    w.source->add(FakeProcessSource::process(30, 1, "/usr/local/bin/other", 1001));
    w.source->add(FakeProcessSource::process(31, 1, "/usr/local/bin/other", 1002));
    const int before = w.source->readCount();
    w.sampler.sample({});
    // The ancestry walk reads 500 and 400 (then stops at 1); the listing reads 400 and
    // 500 again; the two foreign entries are judged by their owner alone.
    EXPECT_EQ(w.source->readCount() - before, 4);
}

TEST(ProcessSampler, AFailedListingGivesNoRowsButStillTheMachineFigure) {
    World w;
    w.source->setHostTicks(platform::HostCpuTicks{100, 100, 100, 0});
    w.sampler.sample({});
    w.source->setListingFails(true);
    w.source->setHostTicks(platform::HostCpuTicks{200, 100, 200, 0});
    const auto snapshot = w.sampler.sample({});
    EXPECT_TRUE(snapshot.rows.empty());
    ASSERT_TRUE(snapshot.systemCPU);
    EXPECT_DOUBLE_EQ(*snapshot.systemCPU, 50.0);
}

namespace {

struct TicksCase {
    const char* name;
    std::optional<platform::HostCpuTicks> first, second, third;
    std::optional<double> expected; // systemCPU of the third sample
};

class MachineCpu : public ::testing::TestWithParam<TicksCase> {};

void PrintTo(const TicksCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::uint32_t nearWrap = 0xFFFFFF00u;

} // namespace

TEST_P(MachineCpu, UsesWrappingDeltasAndNeedsAPreviousCount) {
    const TicksCase& c = GetParam();
    World w;
    w.source->setHostTicks(c.first);
    w.sampler.sample({});
    w.source->setHostTicks(c.second);
    w.sampler.sample({});
    w.source->setHostTicks(c.third);
    const auto snapshot = w.sampler.sample({});
    EXPECT_EQ(snapshot.systemCPU.has_value(), c.expected.has_value());
    if (c.expected && snapshot.systemCPU) {
        EXPECT_DOUBLE_EQ(*snapshot.systemCPU, *c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MachineCpu,
    ::testing::Values(
        // 0x100 + 0x40 ticks of user time across the wrap, 0x40 of nice, 0x80 idle.
        TicksCase{"userCounterWrapped", platform::HostCpuTicks{1, 1, 1, 1},
                  platform::HostCpuTicks{nearWrap, 0, 1000, 5},
                  platform::HostCpuTicks{0x40, 0, 1000 + 0x80, 5 + 0x40}, 0x180 * 100.0 / 0x200},
        TicksCase{"idleCounterWrapped", platform::HostCpuTicks{1, 1, 1, 1},
                  platform::HostCpuTicks{10, 10, nearWrap, 0},
                  platform::HostCpuTicks{30, 10, 0x1E, 0}, 20 * 100.0 / (20 + 0x11E)},
        TicksCase{"nothingElapsed", platform::HostCpuTicks{1, 1, 1, 1},
                  platform::HostCpuTicks{5, 5, 5, 5}, platform::HostCpuTicks{5, 5, 5, 5},
                  std::nullopt},
        // A failed reading clears the previous count: the next one starts afresh.
        TicksCase{"afterAFailedReading", platform::HostCpuTicks{1, 1, 1, 1}, std::nullopt,
                  platform::HostCpuTicks{50, 50, 50, 50}, std::nullopt},
        TicksCase{"readingFails", platform::HostCpuTicks{1, 1, 1, 1},
                  platform::HostCpuTicks{2, 2, 2, 2}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct LabelCase {
    const char* name;
    std::string path;
    std::string comm;
    std::optional<ApplicationSample> application;
    std::string expectedName;
    std::optional<std::string> expectedBundle;
    bool expectedApplication, expectedForeground;
};

class Label : public ::testing::TestWithParam<LabelCase> {};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

TEST_P(Label, NamesTheRowAndFindsItsBundle) {
    const LabelCase& c = GetParam();
    World w;
    auto record = FakeProcessSource::process(42, 500, c.path);
    record.info.comm = c.comm;
    w.source->add(record);
    ApplicationMap apps;
    if (c.application)
        apps[42] = *c.application;
    apps[43] = ApplicationSample{"Not running", "/nowhere.desktop", true};
    const auto snapshot = w.sampler.sample(apps);
    const ProcessRow* row = w.row(snapshot, 42);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, c.expectedName);
    EXPECT_EQ(row->bundlePath, c.expectedBundle);
    EXPECT_EQ(row->isApplication, c.expectedApplication);
    EXPECT_EQ(row->isForegroundApp, c.expectedForeground);
    EXPECT_EQ(row->path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Label,
    ::testing::Values(
        LabelCase{"applicationWithBundle", "/opt/kate/bin/kate", "kate",
                  ApplicationSample{"Kate 文本编辑器",
                                    "/usr/share/applications/org.kde.kate.desktop", true},
                  "Kate 文本编辑器", "/usr/share/applications/org.kde.kate.desktop", true, true},
        LabelCase{"applicationWithoutBundleTakesItFromThePath",
                  "/Applications/A.app/Contents/MacOS/A", "A",
                  ApplicationSample{"A", std::nullopt, false}, "A", "/Applications/A.app", true,
                  false},
        LabelCase{"processInsideABundle", "/Applications/A.app/Contents/MacOS/A", "A", std::nullopt,
                  "A", "/Applications/A.app", false, false},
        LabelCase{"nestedBundleGivesTheOutermost",
                  "/Applications/A.app/Contents/Helpers/H.app/Contents/MacOS/H", "H", std::nullopt,
                  "H", "/Applications/A.app", false, false},
        LabelCase{"plainProgram", "/usr/local/bin/tool", "tool", std::nullopt, "tool", std::nullopt,
                  false, false},
        LabelCase{"noPathUsesTheCommandName", "", "kworker/0:1", std::nullopt, "kworker/0:1",
                  std::nullopt, false, false},
        LabelCase{"commandNameStopsAtNul", "", std::string("abc\0def", 7), std::nullopt, "abc",
                  std::nullopt, false, false},
        LabelCase{"bytesThatAreNoTextAreReplaced", "", "caf\xE9", std::nullopt, "caf\xEF\xBF\xBD",
                  std::nullopt, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessSampler, MemoryIsClampedAndTheUsageFallbackConvertsTaskTimes) {
    World w;
    auto huge = FakeProcessSource::process(42, 500, "/usr/local/bin/huge");
    huge.usage->physFootprint = std::numeric_limits<std::uint64_t>::max();
    w.source->add(huge);
    auto noUsage = FakeProcessSource::process(43, 500, "/usr/local/bin/plain");
    noUsage.usage.reset();
    noUsage.task = platform::TaskInfo{300, 100, 123456};
    w.source->add(noUsage);
    w.source->setTimebase(platform::Timebase{10'000'000, 1}); // ticks of 10 ms

    w.sampler.sample({});
    w.source->update(43, [](platform::ProcessRecord& r) { r.task.totalUser += 50; });
    w.time->advance(1000ms);
    const auto snapshot = w.sampler.sample({});
    EXPECT_EQ(w.row(snapshot, 42)->memory, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(w.row(snapshot, 43)->memory, 123456);
    EXPECT_DOUBLE_EQ(w.row(snapshot, 43)->cpu, 50.0); // 500 ms in one second

    const auto reading = processcore::ProcessReader::read(*w.source, 43);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->cpu, 4'500'000'000u);
    w.source->setTimebase(platform::Timebase{1, 0});
    EXPECT_EQ(processcore::ProcessReader::read(*w.source, 43)->cpu, 0u);
}

TEST(ProcessSampler, CallsFromSeveralThreadsRunOneAfterAnother) {
    World w;
    for (int pid = 1000; pid < 1100; ++pid)
        w.source->add(FakeProcessSource::process(pid, 500, "/usr/local/bin/w"));
    std::vector<std::thread> threads;
    std::atomic<int> complete{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (w.sampler.sample({}).rows.size() == 102)
                    ++complete;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(complete, 80);
}

// The repair itself is platform::utf8's (tested there); here: a reading repairs both
// the command name and the path, and so does a sample, also when it reads the path
// again for a process that replaced its program; one U+FFFD per maximal invalid
// subpart ("\xE6\x96" is one, not two).
TEST(ProcessReader, RepairsNamesAndPathsThatAreNotUtf8) {
    const std::string r = "\xEF\xBF\xBD";
    World w;
    auto record = FakeProcessSource::process(42, 500, "/opt/\xE6\x96x/\xFFtool");
    record.info.comm = "\xE6\x96tool\xC0\xAF";
    w.source->add(record);

    const auto fresh = processcore::ProcessReader::read(*w.source, 42);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->name, r + "tool" + r + r);
    EXPECT_EQ(fresh->path, "/opt/" + r + "x/" + r + "tool");

    // A row with a path is named after the path's last part.
    const auto first = w.sampler.sample({});
    EXPECT_EQ(w.row(first, 42)->name, r + "tool");
    EXPECT_EQ(w.row(first, 42)->path, "/opt/" + r + "x/" + r + "tool");
    // A new program in the same process: the path is read again, and repaired again.
    w.source->update(42, [](platform::ProcessRecord& p) {
        p.path = "/opt/\xED\xA0\x80";
        p.layout.startCode += 0x1000;
    });
    const auto second = w.sampler.sample({});
    EXPECT_EQ(w.row(second, 42)->path, "/opt/" + r + r + r);
}

// The same process running the same program (same identity, same layout) can still
// get a new path: its file was replaced or deleted. Each sample reads the path afresh,
// so the row shows what the actions will find, and they accept the row.
TEST(ProcessSampler, ReadsThePathOfTheSameProgramAgainInEverySample) {
    World w;
    w.source->add(FakeProcessSource::process(42, 500, "/home/u/bin/worker"));
    w.sampler.sample({});
    w.source->update(42, [](platform::ProcessRecord& r) { r.path += " (deleted)"; });
    const auto snapshot = w.sampler.sample({});
    const ProcessRow* row = w.row(snapshot, 42);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->path, "/home/u/bin/worker (deleted)");
    EXPECT_EQ(row->rawPath, "/home/u/bin/worker (deleted)");
    EXPECT_EQ(processcore::ProcessActions::verify(*w.source, *row), std::nullopt);
}

TEST(ProcessSampler, APidTakenOverByAnotherUserIsLeftOut) {
    World w;
    w.source->add(FakeProcessSource::process(42, 500, "/usr/local/bin/worker"));
    w.sampler.sample({});
    auto other = FakeProcessSource::process(42, 1, "/usr/local/bin/worker", 1001);
    other.info.startSeconds += 7;
    w.source->add(other);
    EXPECT_EQ(w.row(w.sampler.sample({}), 42), nullptr);
    // Nor is it known from then on: the next sample looks at the owner again.
    const int before = w.source->readCount();
    EXPECT_EQ(w.row(w.sampler.sample({}), 42), nullptr);
    EXPECT_EQ(w.source->readCount() - before, 4); // the ancestry (500, 400) and the rows 400, 500
}

// A process known by its identity is refreshed (times, memory, path) and keeps the ids
// and flags of its first read; a new identity at the pid or a new owner of the entry
// is read in full.
TEST(ProcessSampler, KnownProcessesAreRefreshedAndNewOnesReadInFull) {
    World w;
    auto worker = FakeProcessSource::process(42, 500, "/usr/local/bin/worker");
    worker.info.flags |= platform::processFlagSetId;
    w.source->add(worker);
    w.sampler.sample({});
    EXPECT_EQ(w.source->refreshCount(), 0);

    w.source->addCpu(42, 1'000'000'000);
    w.time->advance(2000ms);
    const auto second = w.sampler.sample({});
    EXPECT_EQ(w.source->refreshCount(), 3); // 400, 500, 42
    ASSERT_NE(w.row(second, 42), nullptr);
    EXPECT_DOUBLE_EQ(w.row(second, 42)->cpu, 50.0);
    // The set-id flag of the first read still protects it.
    EXPECT_FALSE(w.row(second, 42)->canEnd);
    EXPECT_TRUE(w.row(second, 400)->path == "/usr/local/bin/fish");

    // The pid goes to a new process of the same user: read in full, no figure yet.
    auto successor = FakeProcessSource::process(42, 500, "/usr/local/bin/other");
    successor.info.startSeconds += 9;
    w.source->add(successor);
    w.time->advance(2000ms);
    int reads = w.source->readCount() - w.source->refreshCount();
    const auto third = w.sampler.sample({});
    ASSERT_NE(w.row(third, 42), nullptr);
    EXPECT_EQ(w.row(third, 42)->path, "/usr/local/bin/other");
    EXPECT_EQ(w.row(third, 42)->cpu, -1);
    EXPECT_TRUE(w.row(third, 42)->canEnd);
    EXPECT_EQ(w.source->readCount() - w.source->refreshCount() - reads, 3); // ancestry + 42

    // The same process under another effective user: its ids are read again.
    w.source->update(42, [](platform::ProcessRecord& r) { r.info.uid = 1001; });
    EXPECT_EQ(w.row(w.sampler.sample({}), 42), nullptr);
    // And back under the user with a real user of its own: read again, still refused.
    w.source->update(42, [](platform::ProcessRecord& r) {
        r.info.uid = FakeProcessSource::defaultUid;
        r.info.ruid = 1001;
    });
    reads = w.source->readCount() - w.source->refreshCount();
    EXPECT_EQ(w.row(w.sampler.sample({}), 42), nullptr);
    EXPECT_EQ(w.source->readCount() - w.source->refreshCount() - reads, 3);
}
