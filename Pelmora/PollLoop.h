// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PollLoop: when the store reads the event streams, and where. It runs the polling loop
// (a poll, then the interval, read afresh before every wait, then the next poll), the
// rescans asked for, and the worker that reads the streams in the application; a read is
// prepared on the thread that made it and handed back on the GUI thread.

#include "notification-core/StreamPoller.h"
#include "platform/Clock.h"

#include <QFutureWatcher>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

class PollLoop {
public:
    struct Hooks {
        std::function<void()> poll;              // one poll (it may end later)
        std::function<bool()> isPolling;         // whether a poll runs
        std::function<double()> intervalSeconds; // the wait between two polls
        std::function<void(PollRead)> readDone;  // a worker's read, on the GUI thread
    };
    // `onWorker`: reads run on the loop's worker, and reads let go are freed there.
    PollLoop(platform::TimerSource& timers, bool onWorker, Hooks hooks);
    // Waits for a read in flight (it uses what the store was given) and cancels every
    // timer.
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // Starts the loop afresh: a poll at once, the next after the interval.
    void start();
    // Stops the loop; a poll that runs is left to end.
    void stop();
    // A poll has ended: the loop that waited for it begins its wait.
    void pollEnded();
    // A poll started at once as its own task.
    void rescan();
    // Runs `read` on the worker; its result goes to Hooks::readDone.
    void readOnWorker(std::function<PollRead()> read);
    // Frees a read later, outside the poll.
    void retire(std::optional<StreamEvents> read);
    // Gives the memory freed so far back to the system, after the reads let go are freed.
    void returnFreedMemory();
    // Returns when no read runs, dropping the one in flight.
    void waitForReads();

private:
    void run(std::uint64_t generation);
    void scheduleNext(std::uint64_t generation);
    void cancel(platform::TimerSource::TimerId& timer);

    platform::TimerSource& timers_;
    bool onWorker_;
    Hooks hooks_;
    std::uint64_t generation_ = 0;
    // The loop's generation waiting for the running poll to end before it waits for the
    // next one; 0 when none.
    std::uint64_t awaitingPoll_ = 0;
    platform::TimerSource::TimerId pollTimer_ = 0;
    platform::TimerSource::TimerId retireTimer_ = 0;
    std::vector<platform::TimerSource::TimerId> rescanTimers_;
    std::vector<StreamEvents> retired_;
    // The worker (one thread) and the read in flight on it.
    QThreadPool pool_;
    QFutureWatcher<PollRead> reading_;
};

} // namespace pelmora
