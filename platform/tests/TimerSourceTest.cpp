// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtTimerSource.h"
#include "testsupport/SignalWaiter.h"

#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

// Starts timers in another order than their delays, so that the order of firing shows that the
// delay decides: 5 ms before 30 ms, with the cancelled 10 ms timer left out.
TEST(QtTimerSource, FiresInOrderOnTheEventLoopAndCancels) {
    platform::QtTimerSource timers;
    std::vector<int> fired;
    timers.start(30ms, [&] { fired.push_back(2); });
    const auto cancelled = timers.start(10ms, [&] { fired.push_back(99); });
    timers.start(5ms, [&] { fired.push_back(1); });
    timers.cancel(cancelled);
    timers.cancel(12345);       // unknown ids are ignored
    EXPECT_TRUE(fired.empty()); // never synchronously
    // Had the cancel failed, 99 would be due before 2, and the comparison below would fail.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST(QtTimerSource, DestroyingTheSourceCancelsItsTimers) {
    bool fired = false;
    {
        platform::QtTimerSource timers;
        timers.start(1ms, [&] { fired = true; });
    }
    // The condition is never true, so this waits the full 50 ms, well past the timer's 1 ms.
    testsupport::waitUntil([] { return false; }, 50ms);
    EXPECT_FALSE(fired);
}
