// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/ManualTime.h"

namespace testsupport {

// Keeps one elapsed time from which both clocks are derived, and a map of timers ordered by due
// time and then id. Only advance and fireNext move that time, and they run callbacks on the
// calling thread. The mutex guards all of this state but is never held during a callback.
ManualTime::ManualTime(std::chrono::system_clock::time_point start) : start_(start) {}

std::chrono::system_clock::time_point ManualTime::now() const {
    std::lock_guard lock(mutex_);
    return start_ + elapsed_;
}

std::chrono::steady_clock::time_point ManualTime::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(std::chrono::hours(1) + elapsed_);
}

platform::TimerSource::TimerId ManualTime::start(std::chrono::milliseconds delay,
                                                 std::function<void()> fire) {
    std::lock_guard lock(mutex_);
    const TimerId id = next_++;
    timers_.emplace(Key{elapsed_ + std::max(delay, std::chrono::milliseconds(0)), id},
                    std::move(fire));
    return id;
}

void ManualTime::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    // The map is ordered by due time, so an id has to be searched for. An id that has fired or is
    // unknown changes nothing.
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->first.second == id) {
            timers_.erase(it);
            return;
        }
    }
}

void ManualTime::advance(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    const auto target = elapsed_ + span;
    // The first timer is looked up afresh each round. With advance(100), a timer due at 30 that
    // starts one of 50 ms sees it fire at 80; one of 80 ms, due at 110, stays pending.
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        auto node = timers_.extract(timers_.begin());
        elapsed_ = std::max(elapsed_, node.key().first);
        // Callbacks may call back into this object, which would deadlock on the non-recursive
        // mutex if it were still held.
        lock.unlock();
        node.mapped()(); // may start or cancel timers
        lock.lock();
    }
    elapsed_ = target;
}

bool ManualTime::fireNext() {
    std::unique_lock lock(mutex_);
    if (timers_.empty())
        return false;
    auto node = timers_.extract(timers_.begin());
    elapsed_ = std::max(elapsed_, node.key().first);
    lock.unlock();
    node.mapped()();
    return true;
}

std::size_t ManualTime::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

long long ManualTime::nextDelayMs() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty())
        return -1;
    return (timers_.begin()->first.first - elapsed_).count();
}

} // namespace testsupport
