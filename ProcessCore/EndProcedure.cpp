#include "ProcessCore/EndProcedure.h"

namespace processcore {

EndProcedure::EndProcedure(Dependencies dependencies)
    : d_(std::move(dependencies)), self_(std::make_shared<EndProcedure*>(this)) {}

EndProcedure::~EndProcedure() {
    if (pendingTimer_ != 0 && d_.timers)
        d_.timers->cancel(pendingTimer_);
}

bool EndProcedure::end(const Termination& termination) {
    if (ending_)
        return false;
    ending_ = true;
    notice_.reset();
    warning_ = false;
    current_ = termination;
    changed();
    request();
    return true;
}

void EndProcedure::request() {
    const ProcessRow& row = current_->row;
    std::optional<ProcessActionError> failure;
    // A forced end always takes the kill signal; an application is otherwise asked the
    // way the user would ask it, so it may save its work or refuse.
    if (!current_->force && row.isApplication && d_.applications &&
        d_.applications->runningApplication(row.pid())) {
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

void EndProcedure::watch(int step) {
    if (step >= watchSteps || !ProcessActions::isAlive(*d_.source, current_->row)) {
        report(std::nullopt);
        return;
    }
    pendingTimer_ = d_.timers->start(watchInterval, [this, step] {
        pendingTimer_ = 0;
        watch(step + 1);
    });
}

void EndProcedure::report(std::optional<ProcessActionError> failure) {
    if (failure) {
        notice_ = failure->description();
        warning_ = true;
    } else {
        const bool alive = ProcessActions::isAlive(*d_.source, current_->row);
        notice_ = current_->row.name + (alive ? " 已收到退出请求，仍在运行。" : " 已退出。");
        warning_ = alive;
    }
    changed();
    finish();
}

void EndProcedure::finish() {
    std::weak_ptr<EndProcedure*> weak = self_;
    auto done = [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        EndProcedure* procedure = *self;
        procedure->current_.reset();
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
