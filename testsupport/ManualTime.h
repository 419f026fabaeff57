// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A clock and timer source that move only when a test says so. advance() fires every
// timer that falls due, in order of due time (then of starting), each at its own
// instant, so a callback that starts a new timer within the advanced span sees it fire.

#include "platform/Clock.h"

#include <map>
#include <mutex>
#include <utility>

namespace testsupport {

class ManualTime final : public platform::Clock, public platform::TimerSource {
public:
    explicit ManualTime(
        std::chrono::system_clock::time_point start =
            std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));

    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    TimerId start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel(TimerId id) override;

    // Moves time forward by `span`, firing the timers that fall due on the way.
    void advance(std::chrono::milliseconds span);
    // Moves time to the next pending timer and fires it; false when none is pending.
    bool fireNext();
    std::size_t pendingTimers() const;
    // Milliseconds from now until the next timer fires, or -1 when none is pending.
    long long nextDelayMs() const;

private:
    using Key = std::pair<std::chrono::milliseconds, TimerId>; // due (since start), id
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point start_;
    std::chrono::milliseconds elapsed_{0};
    TimerId next_ = 1;
    std::map<Key, std::function<void()>> timers_;
};

} // namespace testsupport
