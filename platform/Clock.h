// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clock and TimerSource: time as the rules see it, injectable so that tests can
// run a 5-second deadline or a 3-second save delay without waiting.
//
// The system implementations are SystemClock (below) and QtTimerSource
// (platform/qt), whose timers fire on the Qt event loop of the thread that created
// the source. A test uses testsupport's ManualTime, which implements both.

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time, for timestamps people see.
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic time, for deadlines and intervals; never steps backwards.
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point monotonicNow() const override {
        return std::chrono::steady_clock::now();
    }
};

class TimerSource {
public:
    using TimerId = std::uint64_t;
    virtual ~TimerSource() = default;
    // Calls `fire` once, `delay` from now, on the source's thread. Never calls it
    // synchronously from start(). Returns an id that is never 0.
    virtual TimerId start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // Cancels a timer that has not fired; an unknown or fired id is ignored.
    virtual void cancel(TimerId id) = 0;
};

} // namespace platform
