// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TimerSource on the Qt event loop of the thread that creates it.

#include "platform/Clock.h"

#include <memory>

namespace platform {

class QtTimerSource final : public TimerSource {
public:
    QtTimerSource();
    ~QtTimerSource() override; // cancels every pending timer
    TimerId start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
