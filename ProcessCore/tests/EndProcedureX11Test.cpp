// SPDX-License-Identifier: GPL-3.0-or-later
// The end procedure with the desktop's own quit request: real windows on a private X
// display with a window manager, one of which refuses to close.

#include "ProcessCore/ApplicationMap.h"
#include "ProcessCore/EndProcedure.h"
#include "ProcessCore/ProcessSampler.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/qt/QtTimerSource.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/XcbTestWindows.h"
#include "testsupport/XvfbSession.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::testing::TestWindowProcess;
using platform::testing::TestWindowSpec;

// Both windows go through the same route: the process reports "ready", the desktop lists it, a
// sample gives its row, and the end procedure sends a quit request instead of a signal. The
// stubborn one shows the warning outcome, the polite one the normal exit.
TEST(EndProcedureOnX11, AnApplicationIsAskedToQuitAndOneThatRefusesIsReportedStillRunning) {
    START_MANAGED_DISPLAY_OR_SKIP(x);
    auto source = platform::systemProcessSource();
    auto apps = std::make_shared<platform::LinuxRunningApplications>(nullptr);
    TestWindowProcess stubborn(TestWindowSpec().named("Stubborn", "未保存的文档").refusing());
    TestWindowProcess polite(TestWindowSpec().named("Polite", "画图"));
    ASSERT_EQ(stubborn.report(), "ready");
    ASSERT_EQ(polite.report(), "ready");
    // "ready" comes from the window process itself; the desktop's list may follow later. The
    // application map below is built once from that list, so both must be in it before the sample
    // is taken.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return apps->runningApplication(stubborn.pid()) &&
                   apps->runningApplication(polite.pid());
        },
        10s));

    processcore::ProcessSampler sampler(source, std::make_shared<platform::SystemClock>());
    const auto snapshot = sampler.sample(processcore::applicationMap(apps->runningApplications()));
    std::optional<processcore::ProcessRow> stubbornRow, politeRow;
    for (const auto& r : snapshot.rows) {
        if (r.pid() == stubborn.pid())
            stubbornRow = r;
        if (r.pid() == polite.pid())
            politeRow = r;
    }
    ASSERT_TRUE(stubbornRow && politeRow);
    EXPECT_TRUE(stubbornRow->isApplication);
    EXPECT_TRUE(stubbornRow->isForegroundApp);
    // The row takes the window's title here, not the name of the program file, and the notices
    // below repeat it.
    EXPECT_EQ(stubbornRow->name, "未保存的文档");

    platform::QtTimerSource timers;
    int refreshes = 0;
    // The procedure waits for its refresh through done, so the callback must call it; here it does
    // so at once.
    processcore::EndProcedure procedure({source, apps, &timers, [&](std::function<void()> done) {
                                             ++refreshes;
                                             done();
                                         }});

    ASSERT_TRUE(procedure.end({"1", *stubbornRow, false}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !procedure.ending(); }, 10s));
    // The window process writes "asked" itself, which proves that the request arrived.
    EXPECT_EQ(stubborn.report(), "asked");
    EXPECT_EQ(procedure.notice(), "未保存的文档 已收到退出请求，仍在运行。");
    EXPECT_TRUE(procedure.warning());
    // It was asked, not signalled.
    EXPECT_FALSE(stubborn.exited(0ms));

    ASSERT_TRUE(procedure.end({"2", *politeRow, false}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !procedure.ending(); }, 10s));
    EXPECT_EQ(polite.report(), "asked");
    EXPECT_EQ(procedure.notice(), "画图 已退出。");
    EXPECT_FALSE(procedure.warning());
    EXPECT_TRUE(polite.exited(1s));
    // One refresh for each ended row, whether the process left or stayed.
    EXPECT_EQ(refreshes, 2);
}
