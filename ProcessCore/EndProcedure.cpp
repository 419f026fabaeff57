// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/EndProcedure.h"

#include "ProcessCore/ProcessReader.h"
#include "ProcessCore/ProtectionRule.h"

#include <algorithm>
#include <unordered_set>

namespace processcore {

// Ends a process or a whole application and follows it until it is gone or the waits run out.
// end() stores the request in current_, request() sends it, watch() repeats its check by timer,
// report() writes the outcome, and finish() lets the owner refresh before the next request is
// accepted. For an application, sent_ decides what still counts as running, and seen_ keeps a pid
// from being handled twice. current_ must stay set until the callback in finish() clears it. self_
// exists so that this callback can tell whether the object still lives.
EndProcedure::EndProcedure(Dependencies dependencies)
    : d_(std::move(dependencies)), self_(std::make_shared<EndProcedure*>(this)) {}

EndProcedure::~EndProcedure() {
    // The timer's callback holds a bare `this`, so it must not fire after destruction.
    // pendingTimer_ is 0 while no wait is open.
    if (pendingTimer_ != 0 && d_.timers)
        d_.timers->cancel(pendingTimer_);
}

bool EndProcedure::end(const Termination& termination) {
    if (ending_)
        return false;
    ending_ = true;
    // The old outcome is cleared before the first changed(), so a listener never sees it together
    // with the new request.
    notice_.reset();
    warning_ = false;
    current_ = termination;
    changed();
    request();
    return true;
}

void EndProcedure::request() {
    if (current_->application) {
        requestApplication();
        return;
    }
    const ProcessRow& row = current_->row;
    std::optional<ProcessActionError> failure;
    // A forced end always takes the kill signal; an application is otherwise asked the
    // way the user would ask it, so it may save its work or refuse.
    if (!current_->force && row.isApplication && d_.applications &&
        d_.applications->runningApplication(row.pid())) {
        // terminate() takes only a pid, so the identity check has to come first;
        // ProcessActions::signal in the other branch makes that check itself.
        failure = ProcessActions::verify(*d_.source, row);
        if (!failure && !d_.applications->terminate(row.pid()))
            failure = ProcessActionError::rejected("系统未接受退出请求。");
    } else {
        failure = ProcessActions::signal(*d_.source, row, current_->force);
    }
    if (failure)
        report(failure);
    else
        watch(0);
}

namespace {

std::string nameWithPid(const ProcessRow& row) {
    return row.name + "（PID " + std::to_string(row.pid()) + "）";
}

// True for the group itself and for groups below it. The "/" test keeps "/app-foobar" from
// counting as part of "/app-foo".
bool inGroup(const std::string& processGroup, const std::string& group) {
    return processGroup == group ||
           (processGroup.size() > group.size() && processGroup.starts_with(group) &&
            processGroup[group.size()] == '/');
}

} // namespace

void EndProcedure::requestApplication() {
    const platform::ProcessSource& source = *d_.source;
    const ApplicationSummary& app = *current_->application;
    // The lists outlast a request and are emptied only here, which is why report() reads the names
    // only when an application was ended.
    sent_.clear();
    seen_.clear();
    changedNames_.clear();
    protectedNames_.clear();
    std::vector<ProcessRow> checked;
    for (const ProcessRow& row : current_->members) {
        // Refused processes are noted too; otherwise endNewcomers() would take them for new ones
        // and try to end them.
        seen_.push_back(row.pid());
        if (const auto failure = ProcessActions::verify(source, row)) {
            (failure->kind() == ProcessActionError::Kind::changed ? changedNames_ : protectedNames_)
                .push_back(nameWithPid(row));
            continue;
        }
        checked.push_back(row);
    }

    if (current_->force) {
        // A group goes as a whole only while everything in it may go and every listed
        // process of it is still the one listed.
        const std::uint32_t uid = source.currentUid();
        const auto spared = untouchable(source);
        for (const std::string& group : app.groups) {
            // One listed process of the group that failed its check rules out the kill as a whole;
            // the others are then signalled one by one below.
            const bool allListedStand = std::none_of(
                current_->members.begin(), current_->members.end(), [&](const ProcessRow& row) {
                    return inGroup(row.controlGroup, group) &&
                           std::none_of(checked.begin(), checked.end(),
                                        [&](const ProcessRow& c) { return c.id == row.id; });
                });
            const auto pids = source.groupProcesses(group);
            if (!allListedStand || !pids || pids->empty())
                continue;
            // Covers processes in the group that were never listed. One that cannot be read counts
            // as not endable.
            const bool allEndable = std::all_of(pids->begin(), pids->end(), [&](std::int32_t pid) {
                const auto reading = ProcessReader::read(source, pid, uid);
                return reading && canEnd(reading->info, reading->rawPath, spared, uid);
            });
            // If the group kill fails, its rows stay in `checked` and get single signals.
            if (!allEndable || source.killGroup(group) != 0)
                continue;
            // Rows that went with the group move to sent_, so they are watched but not signalled a
            // second time.
            for (auto it = checked.begin(); it != checked.end();) {
                if (inGroup(it->controlGroup, group)) {
                    sent_.push_back(*it);
                    it = checked.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (const ProcessRow& row : checked) {
        std::optional<ProcessActionError> failure;
        if (!current_->force && d_.applications && d_.applications->runningApplication(row.pid())) {
            // An application that does not take the quit request gets the terminate signal
            // instead.
            if (!d_.applications->terminate(row.pid()))
                failure = ProcessActions::signal(source, row, false);
        } else {
            failure = ProcessActions::signal(source, row, current_->force);
        }
        if (!failure)
            sent_.push_back(row);
        else if (failure->kind() == ProcessActionError::Kind::changed)
            changedNames_.push_back(nameWithPid(row));
        else if (failure->kind() == ProcessActionError::Kind::protected_)
            protectedNames_.push_back(nameWithPid(row));
    }
    if (sent_.empty() && !changedNames_.empty() && protectedNames_.empty()) {
        report(ProcessActionError::changed());
        return;
    }
    // Also covers a mix of both kinds: the protected message is then used, and report() adds the
    // names of each kind.
    if (sent_.empty() && !protectedNames_.empty()) {
        report(ProcessActionError::protectedProcess());
        return;
    }
    watch(0);
}

bool EndProcedure::endNewcomers() {
    const platform::ProcessSource& source = *d_.source;
    const std::uint32_t uid = source.currentUid();
    std::unordered_set<std::int32_t> spared;
    // The spared set is worked out only once a new pid turns up, then reused for the rest of this
    // call.
    bool spareKnown = false;
    bool anyNew = false;
    for (const std::string& group : current_->application->groups) {
        const auto pids = source.groupProcesses(group);
        if (!pids)
            continue;
        for (const std::int32_t pid : *pids) {
            if (std::find(seen_.begin(), seen_.end(), pid) != seen_.end())
                continue;
            // Noted before the checks, so a newcomer that may not be ended is looked at only once.
            // It still counts as new and causes another round in sweepApplication().
            seen_.push_back(pid);
            anyNew = true;
            if (!spareKnown) {
                spared = untouchable(source);
                spareKnown = true;
            }
            const auto reading = ProcessReader::read(source, pid, uid);
            if (!reading || !canEnd(reading->info, reading->rawPath, spared, uid))
                continue;
            ProcessRow row;
            // The row is built from the fresh reading because signal() compares pid, start time
            // and raw path again before sending. canEnd must be set, as verify() refuses a row
            // without it.
            row.id = {pid, reading->info.startSeconds, reading->info.startMicroseconds};
            row.parentPID = reading->info.ppid;
            row.name = reading->name;
            row.path = reading->path;
            row.rawPath = reading->rawPath;
            row.canEnd = true;
            row.controlGroup = group;
            // An empty result means that the signal went out.
            if (!ProcessActions::signal(source, row, current_->force))
                sent_.push_back(std::move(row));
        }
    }
    return anyNew;
}

bool EndProcedure::sweepApplication() {
    // The limit keeps an application that forks without pause from holding the thread. After four
    // rounds it counts as alive, and the next watch step goes on.
    for (int round = 0; round < 4; ++round) {
        endNewcomers();
        if (std::any_of(sent_.begin(), sent_.end(), [&](const ProcessRow& row) {
                return ProcessActions::isAlive(*d_.source, row);
            }))
            return true;
        // Nothing that was asked to end runs any more; a child forked just before its
        // parent ended shows in the group only now, and is ended in the next round.
        if (!endNewcomers())
            return false;
    }
    return true;
}

void EndProcedure::watch(int step) {
    const bool alive = current_->application ? sweepApplication()
                                             : ProcessActions::isAlive(*d_.source, current_->row);
    // Steps run from 0 to 8: nine checks with eight waits of 250 ms between them, about 2 seconds
    // in all. The first check comes right after the request, so a process that is already gone
    // costs no wait.
    if (step >= watchSteps || !alive) {
        report(std::nullopt);
        return;
    }
    pendingTimer_ = d_.timers->start(watchInterval, [this, step] {
        // Reset first, since watch() may store a new timer and the destructor must not cancel one
        // that has fired.
        pendingTimer_ = 0;
        watch(step + 1);
    });
}

// Ends the request in every case. Without a refresh function, current_ is already empty when this
// returns, so callers must not use it, or references into it, afterwards.
void EndProcedure::report(std::optional<ProcessActionError> failure) {
    if (failure) {
        notice_ = failure->description();
        warning_ = true;
    } else {
        // Asked anew, so a process that ended just after the last check is still reported as
        // ended.
        const bool alive = current_->application
                               ? std::any_of(sent_.begin(), sent_.end(),
                                             [&](const ProcessRow& row) {
                                                 return ProcessActions::isAlive(*d_.source, row);
                                             })
                               : ProcessActions::isAlive(*d_.source, current_->row);
        notice_ = current_->row.name + (alive ? " 已收到退出请求，仍在运行。" : " 已退出。");
        warning_ = alive;
    }
    const auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names)
            text += (text.empty() ? "" : "、") + name;
        return text;
    };
    if (current_->application && !changedNames_.empty()) {
        *notice_ += "已变化而未结束：" + list(changedNames_) + "。";
        warning_ = true;
    }
    if (current_->application && !protectedNames_.empty()) {
        *notice_ += "受保护而未结束：" + list(protectedNames_) + "。";
        warning_ = true;
    }
    // Listeners get the outcome while ending() is still true; a second call follows once the
    // refresh is done.
    changed();
    finish();
}

void EndProcedure::finish() {
    std::weak_ptr<EndProcedure*> weak = self_;
    // Holds only a weak reference: the owner may keep the callback longer than this object lives,
    // and it then does nothing.
    auto done = [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        EndProcedure* procedure = *self;
        procedure->current_.reset();
        // Cleared before changed(), so a listener may start the next request from inside that
        // call.
        procedure->ending_ = false;
        procedure->changed();
    };
    if (d_.refresh)
        d_.refresh(done);
    else
        done();
}

void EndProcedure::changed() {
    if (onChange_)
        onChange_();
}

} // namespace processcore
