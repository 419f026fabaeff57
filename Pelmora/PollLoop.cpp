// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/PollLoop.h"

#include "platform/linux/FreedMemory.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pelmora {

PollLoop::PollLoop(platform::TimerSource& timers, bool onWorker, Hooks hooks)
    : timers_(timers), onWorker_(onWorker), hooks_(std::move(hooks)) {
    pool_.setMaxThreadCount(1);
    QObject::connect(&reading_, &QFutureWatcherBase::finished, &reading_, [this] {
        // Once per read: a result is taken only once (takeResult leaves the future
        // invalid), and a watcher may report a future that has none.
        QFuture<PollRead> future = reading_.future();
        if (!future.isValid() || future.isCanceled() || future.resultCount() == 0)
            return;
        hooks_.readDone(future.takeResult());
    });
}

PollLoop::~PollLoop() {
    waitForReads();
    cancel(pollTimer_);
    cancel(retireTimer_);
    for (auto id : rescanTimers_)
        timers_.cancel(id);
}

void PollLoop::waitForReads() {
    // The pool, not the watcher: a future whose result was taken cannot be waited for.
    reading_.disconnect();
    pool_.waitForDone();
}

void PollLoop::cancel(platform::TimerSource::TimerId& timer) {
    if (timer != 0)
        timers_.cancel(timer);
    timer = 0;
}

void PollLoop::start() {
    cancel(pollTimer_);
    const std::uint64_t generation = ++generation_;
    pollTimer_ =
        timers_.start(std::chrono::milliseconds(0), [this, generation] { run(generation); });
}

void PollLoop::stop() {
    ++generation_;
    cancel(pollTimer_);
}

void PollLoop::run(std::uint64_t generation) {
    pollTimer_ = 0;
    if (generation != generation_)
        return;
    const bool othersPoll = hooks_.isPolling();
    hooks_.poll();
    if (hooks_.isPolling() && !othersPoll) {
        awaitingPoll_ = generation; // the wait begins when this poll has ended
        return;
    }
    scheduleNext(generation);
}

void PollLoop::pollEnded() {
    if (const auto generation = std::exchange(awaitingPoll_, 0); generation != 0)
        scheduleNext(generation);
}

void PollLoop::scheduleNext(std::uint64_t generation) {
    if (generation != generation_)
        return; // cancelled while polling
    // Read afresh before every wait; never less than 1.5 s (NaN included), and no longer
    // than a timer can wait.
    double seconds = hooks_.intervalSeconds();
    if (!(seconds >= 1.5))
        seconds = 1.5;
    const auto delay =
        std::chrono::milliseconds(std::llround(std::min(seconds * 1000.0, 2'000'000'000.0)));
    pollTimer_ = timers_.start(delay, [this, generation] { run(generation); });
}

void PollLoop::rescan() {
    auto id = std::make_shared<platform::TimerSource::TimerId>(0);
    *id = timers_.start(std::chrono::milliseconds(0), [this, id] {
        std::erase(rescanTimers_, *id);
        hooks_.poll();
    });
    rescanTimers_.push_back(*id);
}

void PollLoop::readOnWorker(std::function<PollRead()> read) {
    reading_.setFuture(QtConcurrent::run(&pool_, std::move(read)));
}

void PollLoop::retire(std::optional<StreamEvents> read) {
    if (!read)
        return;
    if (onWorker_) {
        // Freed on the worker, after the next read at the latest.
        auto doomed = std::make_shared<StreamEvents>(std::move(*read));
        pool_.start([doomed = std::move(doomed)]() mutable { doomed.reset(); });
        return;
    }
    retired_.push_back(std::move(*read));
    if (retireTimer_ == 0)
        retireTimer_ = timers_.start(std::chrono::milliseconds(0), [this] {
            retireTimer_ = 0;
            retired_.clear();
        });
}

} // namespace pelmora

namespace pelmora {

void PollLoop::returnFreedMemory() {
    // The allocator keeps what a large merge freed for later use, which at the next poll
    // is mostly not wanted again; on the worker, after the reads let go before it.
    if (onWorker_)
        pool_.start([] { platform::returnFreedMemory(); });
    else
        platform::returnFreedMemory();
}

} // namespace pelmora
