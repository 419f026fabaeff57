// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// EndProcedure: ending one process the way the user asked for it, watched until it is
// gone, with a one-line outcome for the window.
//
// end(termination) sends the request (an application's own quit request when it is a
// running application and not forced, otherwise the terminate or kill signal), watches
// the process up to 8 times 250 ms, writes the outcome into notice() and warning(),
// asks the owner to refresh its snapshot, and clears ending() when the refresh is done.
// One procedure runs at a time; end() while one runs is ignored.
//
// An application is ended process by process, each after its own check: politely (its
// windows closed where it has any, the terminate signal otherwise) or by force (the kill
// signal). Forced, a group that is the application's own is killed as a whole instead
// (cgroup.kill), but only while it holds nothing but the user's endable processes and
// still every listed process of it. A process that changed since it was listed, or is
// protected, is left alone and named in the outcome. A process that appears in one of
// the application's own groups while it ends (a child forked meanwhile) is ended too.
//
// It lives on one thread with an event loop (the window's): the waits are timers of the
// injected TimerSource, so the thread is never blocked, and a test moves them with
// testsupport::ManualTime in no time.

#include "ProcessCore/ProcessActions.h"
#include "ProcessCore/ProcessTypes.h"
#include "platform/Clock.h"
#include "platform/ProcessSource.h"
#include "platform/RunningApplications.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace processcore {

// A request to end a process, or a whole application, as the user confirmed it.
struct Termination {
    std::string id; // chosen by the caller, unique per request
    ProcessRow row; // the row as it was when the request was made
    bool force = false;
    // Set to end an application: the application and its processes as listed. `row`
    // then only names it.
    std::optional<ApplicationSummary> application = std::nullopt;
    std::vector<ProcessRow> members = {};
    bool operator==(const Termination&) const = default;
};

class EndProcedure {
public:
    static constexpr int watchSteps = 8;
    static constexpr std::chrono::milliseconds watchInterval{250};

    struct Dependencies {
        // The source of the sampler whose rows are ended (ProcessSampler::sharedSource()).
        std::shared_ptr<const platform::ProcessSource> source;
        // May be null: then no process counts as a running application.
        std::shared_ptr<platform::RunningApplications> applications;
        // Must outlive the procedure.
        platform::TimerSource* timers = nullptr;
        // Refreshes the owner's snapshot and calls `done` once that has finished (or at
        // once, when a refresh is already running).
        std::function<void(std::function<void()> done)> refresh;
    };

    explicit EndProcedure(Dependencies dependencies);
    ~EndProcedure(); // a pending wait is cancelled; nothing more is reported
    EndProcedure(const EndProcedure&) = delete;
    EndProcedure& operator=(const EndProcedure&) = delete;

    // Starts the procedure. False, with nothing changed, while one is running.
    bool end(const Termination& termination);

    bool ending() const { return ending_; }
    const std::optional<std::string>& notice() const { return notice_; }
    bool warning() const { return warning_; }

    // Called after ending(), notice() or warning() changed (possibly several at once).
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    void request();
    void requestApplication();
    // Ends what appeared in the application's own groups since the last look; true when
    // anything new was there.
    bool endNewcomers();
    // endNewcomers(), then whether anything of the application is still alive.
    bool sweepApplication();
    void watch(int step);
    void report(std::optional<ProcessActionError> failure);
    void finish();
    void changed();

    Dependencies d_;
    std::function<void()> onChange_;
    bool ending_ = false;
    std::optional<std::string> notice_;
    bool warning_ = false;
    std::optional<Termination> current_;
    // While an application ends: the processes asked to end, the pids already looked
    // at, and the names of those left alone.
    std::vector<ProcessRow> sent_;
    std::vector<std::int32_t> seen_;
    std::vector<std::string> changedNames_, protectedNames_;
    platform::TimerSource::TimerId pendingTimer_ = 0;
    // Lets a refresh callback that outlives the procedure find out that it is gone.
    std::shared_ptr<EndProcedure*> self_;
};

} // namespace processcore
