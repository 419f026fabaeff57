// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A gate that a test double's worker passes on its way: while the test holds it, pass()
// waits until the test releases it. How a test keeps an operation running for as long
// as it wants to look at it.

#include <condition_variable>
#include <mutex>

namespace testsupport {

class HoldGate {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // Returns at once unless held; then when released.
    void pass() const {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !held_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool held_ = false;
};

} // namespace testsupport
