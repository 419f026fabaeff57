// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/EndProcedure.h"

#include "ProcessCore/ProcessSampler.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeProcessSource.h"
#include "testsupport/fakes/FakeRunningApplications.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using processcore::EndProcedure;
using processcore::ProcessRow;
using processcore::Termination;
using processcore::testing::FakeProcessSource;
using processcore::testing::FakeRunningApplications;
using Signal = platform::ProcessSignal;

namespace {

// A window's worth of the world: the monitor (500) under a shell (400), a command-line
// process (42) and an application (77) named "Kate" by the desktop.
struct World {
    std::shared_ptr<FakeProcessSource> source = std::make_shared<FakeProcessSource>(500);
    std::shared_ptr<FakeRunningApplications> apps = std::make_shared<FakeRunningApplications>();
    // Moves only when a test advances it, so the watch can be checked to the millisecond without
    // waiting.
    testsupport::ManualTime time;
    // Counts refreshes asked for, whether or not they have been answered.
    int refreshes = 0;
    std::function<void()> pendingRefresh; // set when the test answers refreshes itself
    bool answerRefreshAtOnce = true;
    int changes = 0;
    // Declared last and therefore destroyed first: it holds a plain pointer to the clock, and its
    // callbacks use the counters above.
    std::unique_ptr<EndProcedure> procedure;

    World() {
        source->add(FakeProcessSource::process(400, 1, "/usr/local/bin/fish"));
        source->add(FakeProcessSource::process(500, 400, "/opt/vantrel/vantrel"));
        source->add(FakeProcessSource::process(42, 400, "/usr/local/bin/worker"));
        source->add(FakeProcessSource::process(77, 400, "/opt/kate/bin/kate"));
        apps->setApplications(
            {{77, "Kate", "/usr/share/applications/org.kde.kate.desktop", true, false}});
        procedure = std::make_unique<EndProcedure>(
            EndProcedure::Dependencies{source, apps, &time, [this](std::function<void()> done) {
                                           ++refreshes;
                                           // An immediate answer runs inside the request itself,
                                           // so a whole procedure can finish before end() returns.
                                           // Otherwise the test holds the callback and decides
                                           // when the refresh is over.
                                           if (answerRefreshAtOnce)
                                               done();
                                           else
                                               pendingRefresh = std::move(done);
                                       }});
        procedure->setOnChange([this] { ++changes; });
    }
    // Takes a fresh sample on each call, so the row holds the process's identity as of now. Tests
    // that change the process or the desktop afterwards take their row first.
    ProcessRow row(std::int32_t pid) {
        processcore::ProcessSampler sampler(source, std::make_shared<testsupport::ManualTime>());
        auto rows =
            sampler.sample(processcore::ApplicationMap{{77, {"Kate", std::nullopt, true}}}).rows;
        for (const auto& r : rows)
            if (r.pid() == pid)
                return r;
        // ASSERT macros need a void function, so this records the failure and hands back an empty
        // row.
        ADD_FAILURE() << "no row for " << pid;
        return {};
    }
    // The process ends when it receives any signal.
    void exitOnSignal() {
        // The process is removed while the signal is being sent, so it is already gone when the
        // procedure first looks.
        source->setOnSignal([](FakeProcessSource& s, std::int32_t pid, Signal) { s.remove(pid); });
    }
};

} // namespace

TEST(EndProcedure, ACommandLineProcessGetsTheTerminateSignalAndIsReportedGone) {
    World w;
    w.exitOnSignal();
    ASSERT_TRUE(w.procedure->end({"t1", w.row(42), false}));
    EXPECT_EQ(w.source->signals(),
              (std::vector<FakeProcessSource::SentSignal>{{42, 1042, Signal::terminate}}));
    EXPECT_EQ(w.procedure->notice(), "worker 已退出。");
    EXPECT_FALSE(w.procedure->warning());
    EXPECT_EQ(w.refreshes, 1);
    EXPECT_FALSE(w.procedure->ending());
    // The process was gone at once, so no watch may be left running.
    EXPECT_EQ(w.time.pendingTimers(), 0u);
    EXPECT_TRUE(w.apps->terminated().empty());
}

TEST(EndProcedure, AProcessThatLeavesDuringTheWatchEndsItEarly) {
    World w;
    ASSERT_TRUE(w.procedure->end({"t1", w.row(42), false}));
    EXPECT_TRUE(w.procedure->ending());
    // No notice while the outcome is still open.
    EXPECT_FALSE(w.procedure->notice());
    w.time.advance(750ms);
    EXPECT_TRUE(w.procedure->ending());
    w.source->remove(42);
    // The watch checks at intervals, so the exit is noticed by the one second mark, well before
    // the two second limit.
    w.time.advance(250ms);
    EXPECT_EQ(w.procedure->notice(), "worker 已退出。");
    EXPECT_FALSE(w.procedure->warning());
    EXPECT_FALSE(w.procedure->ending());
    EXPECT_EQ(w.time.pendingTimers(), 0u);
}

TEST(EndProcedure, AnApplicationThatStaysIsWatchedForTwoSecondsAndReportedAsAWarning) {
    World w;
    // The application accepts the quit request and asks about unsaved work.
    ASSERT_TRUE(w.procedure->end({"t1", w.row(77), false}));
    // The polite way for a desktop application is a quit request through the desktop; no signal is
    // sent with it.
    EXPECT_EQ(w.apps->terminated(), std::vector<std::int32_t>{77});
    EXPECT_TRUE(w.source->signals().empty());
    // One millisecond short of the limit, to pin the boundary: still watching at 1999 ms, done at
    // 2000 ms.
    w.time.advance(1999ms);
    EXPECT_TRUE(w.procedure->ending());
    EXPECT_FALSE(w.procedure->notice());
    w.time.advance(1ms);
    EXPECT_EQ(w.procedure->notice(), "Kate 已收到退出请求，仍在运行。");
    EXPECT_TRUE(w.procedure->warning());
    EXPECT_FALSE(w.procedure->ending());
    // The refresh belongs to the end of the procedure, not to each check of the watch.
    EXPECT_EQ(w.refreshes, 1);
}

TEST(EndProcedure, AnApplicationThatQuitsIsReportedGone) {
    World w;
    w.apps->setOnTerminate([&](std::int32_t pid) { w.source->remove(pid); });
    ASSERT_TRUE(w.procedure->end({"t1", w.row(77), false}));
    EXPECT_EQ(w.procedure->notice(), "Kate 已退出。");
    EXPECT_FALSE(w.procedure->warning());
}

TEST(EndProcedure, ARefusedQuitRequestIsAWarning) {
    World w;
    w.apps->setAccepts(false);
    // True means only that the procedure was taken up; the outcome is read from the notice and the
    // warning flag.
    ASSERT_TRUE(w.procedure->end({"t1", w.row(77), false}));
    EXPECT_EQ(w.procedure->notice(), "系统未接受退出请求。");
    EXPECT_TRUE(w.procedure->warning());
    // A refused request leaves nothing to wait for, so there is no watch, but the list is still
    // refreshed.
    EXPECT_EQ(w.time.pendingTimers(), 0u);
    EXPECT_EQ(w.refreshes, 1);
}

TEST(EndProcedure, ForceOnAnApplicationSendsTheKillSignalWithoutAQuitRequest) {
    World w;
    w.exitOnSignal();
    ASSERT_TRUE(w.procedure->end({"t1", w.row(77), true}));
    EXPECT_TRUE(w.apps->terminated().empty());
    EXPECT_EQ(w.source->signals(),
              (std::vector<FakeProcessSource::SentSignal>{{77, 1077, Signal::kill}}));
    EXPECT_EQ(w.procedure->notice(), "Kate 已退出。");
}

TEST(EndProcedure, AnApplicationNoLongerOnTheDesktopGetsTheTerminateSignal) {
    World w;
    w.exitOnSignal();
    const ProcessRow row = w.row(77);
    // The process still runs but the desktop no longer lists it, so there is nobody to ask to quit
    // and the procedure falls back to a signal. Without force that is terminate, not kill.
    w.apps->setApplications({});
    ASSERT_TRUE(w.procedure->end({"t1", row, false}));
    EXPECT_EQ(w.source->signals(),
              (std::vector<FakeProcessSource::SentSignal>{{77, 1077, Signal::terminate}}));
}

TEST(EndProcedure, AChangedApplicationGetsNoQuitRequest) {
    World w;
    const ProcessRow row = w.row(77);
    // The pid is unchanged; the different path alone breaks the identity held in the row. That
    // must be noticed before the quit request, or another program would be asked to quit.
    w.source->update(77, [](auto& r) { r.path = "/opt/other"; });
    ASSERT_TRUE(w.procedure->end({"t1", row, false}));
    EXPECT_TRUE(w.apps->terminated().empty());
    EXPECT_EQ(w.procedure->notice(), "这个进程已退出或身份已变化，请刷新后重试。");
    EXPECT_TRUE(w.procedure->warning());
}

TEST(EndProcedure, AProtectedRowIsRefusedAndRefreshedWithoutASignal) {
    World w;
    // Pid 400 is the shell that the monitor itself runs under. Force is set here and must not
    // override the protection.
    ASSERT_TRUE(w.procedure->end({"t1", w.row(400), true}));
    EXPECT_TRUE(w.source->signals().empty());
    EXPECT_EQ(w.procedure->notice(), "这个进程受保护，无法结束。");
    EXPECT_TRUE(w.procedure->warning());
    EXPECT_EQ(w.refreshes, 1);
}

TEST(EndProcedure, OneAtATimeUntilTheFinalRefreshHasFinished) {
    World w;
    w.answerRefreshAtOnce = false;
    w.exitOnSignal();
    ASSERT_TRUE(w.procedure->end({"t1", w.row(42), false}));
    EXPECT_EQ(w.procedure->notice(), "worker 已退出。");
    // The outcome is already written, but the procedure stays busy until its refresh is answered.
    EXPECT_TRUE(w.procedure->ending());
    // A second request is turned away without touching the first one's notice or sending a signal.
    EXPECT_FALSE(w.procedure->end({"t2", w.row(77), true}));
    EXPECT_EQ(w.procedure->notice(), "worker 已退出。");
    EXPECT_EQ(w.source->signals().size(), 1u);

    ASSERT_TRUE(w.pendingRefresh);
    w.pendingRefresh();
    EXPECT_FALSE(w.procedure->ending());
    // A new procedure starts with a clean notice.
    w.source->setOnSignal(nullptr);
    // With the signal handler removed, pid 77 survives the kill signal, so the procedure stays in
    // its watch and the cleared notice can be seen.
    ASSERT_TRUE(w.procedure->end({"t3", w.row(77), true}));
    EXPECT_EQ(w.procedure->notice(), std::nullopt);
    EXPECT_TRUE(w.procedure->ending());
}

TEST(EndProcedure, ReportsEveryChangeOfItsState) {
    World w;
    w.exitOnSignal();
    // The signal ends the process and the refresh is answered at once, so all the changes happen
    // within this call.
    w.procedure->end({"t1", w.row(42), false});
    // Started; outcome written; finished.
    EXPECT_EQ(w.changes, 3);
}

TEST(EndProcedure, DestroyedWhileWatchingLeavesNothingBehind) {
    World w;
    w.answerRefreshAtOnce = false;
    // No signal handler is set, so the process stays and the watch has a timer waiting.
    w.procedure->end({"t1", w.row(42), false});
    EXPECT_EQ(w.time.pendingTimers(), 1u);
    w.procedure.reset();
    EXPECT_EQ(w.time.pendingTimers(), 0u);
    // The watch was cut off before any outcome, so it never reached the refresh.
    EXPECT_EQ(w.refreshes, 0);
}

TEST(EndProcedure, ARefreshAnsweredAfterTheProcedureIsGoneIsHarmless) {
    World w;
    w.answerRefreshAtOnce = false;
    w.exitOnSignal();
    w.procedure->end({"t1", w.row(42), false});
    ASSERT_TRUE(w.pendingRefresh);
    // The procedure goes while its refresh is still open; the world keeps the callback, which
    // therefore outlives it.
    w.procedure.reset();
    // Under the address sanitizer, a callback that still reached the procedure fails here.
    w.pendingRefresh();
    // The late answer must not set off another refresh.
    EXPECT_EQ(w.refreshes, 1);
}
