// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/ManualTime.h"

#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

// Drives a clock and its timers by hand: advance() moves time and runs the callbacks that fall due
// on the way, while fireNext() jumps straight to the next pending timer. Both clocks move only
// through these calls, so the expected times are exact.
TEST(ManualTime, AdvanceFiresDueTimersInOrderAtTheirOwnInstants) {
    testsupport::ManualTime time;
    const auto t0 = time.now();
    std::vector<std::pair<int, long long>> fired; // (which, ms since t0 when fired)
    auto at = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(time.now() - t0).count();
    };
    time.start(300ms, [&] { fired.push_back({3, at()}); });
    time.start(100ms, [&] {
        fired.push_back({1, at()});
        time.start(50ms, [&] { fired.push_back({2, at()}); }); // due within the same advance
    });
    // Due at 120 ms, inside the advance below, so only the cancel keeps 99 out of the list.
    const auto cancelled = time.start(120ms, [&] { fired.push_back({99, at()}); });
    time.cancel(cancelled);

    // The callback at 100 starts a 50 ms timer while the clock reads 100, making it due at 150,
    // still before 200. Had the clock jumped to the end first, the entries would read 200.
    time.advance(200ms);
    EXPECT_EQ(fired, (std::vector<std::pair<int, long long>>{{1, 100}, {2, 150}}));
    EXPECT_EQ(at(), 200);
    EXPECT_EQ(time.pendingTimers(), 1u);
    // The 300 ms timer is the one left: 300 - 200 = 100.
    EXPECT_EQ(time.nextDelayMs(), 100);

    EXPECT_TRUE(time.fireNext());
    EXPECT_EQ(fired.back(), (std::pair<int, long long>{3, 300}));
    EXPECT_FALSE(time.fireNext());
    // With nothing pending the delay is -1, distinct from 0, which would mean due now.
    EXPECT_EQ(time.nextDelayMs(), -1);
}

TEST(ManualTime, MonotonicClockMovesWithTheWallClock) {
    testsupport::ManualTime time;
    const auto m0 = time.monotonicNow();
    time.advance(5s);
    EXPECT_EQ(time.monotonicNow() - m0, 5s);
}
