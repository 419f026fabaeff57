// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting in tests without fixed sleeps: run the event loop until a condition holds
// or a signal has arrived enough times, with a timeout that fails the wait.

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <functional>

namespace testsupport {

// Processes events until `condition` is true; false after `timeout`.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return QTest::qWaitFor(condition, int(timeout.count()));
}

// A QSignalSpy that waits for a number of emissions in all.
class SignalWaiter : public QSignalSpy {
public:
    using QSignalSpy::QSignalSpy;
    // True once the signal has been received `count` times since construction.
    bool waitFor(qsizetype count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return waitUntil([&] { return size() >= count; }, timeout);
    }
};

} // namespace testsupport
