// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running applications with chosen facts, for tests of the end procedure and of the
// window. terminate() answers `accepts` and records the pid; an optional callback lets
// the application react (quit, or ask about unsaved work and stay).

#include "platform/RunningApplications.h"

#include <functional>
#include <mutex>
#include <vector>

namespace processcore::testing {

class FakeRunningApplications final : public platform::RunningApplications {
public:
    void setApplications(std::vector<platform::RunningApplication> applications) {
        std::lock_guard lock(mutex_);
        applications_ = std::move(applications);
    }
    void setAccepts(bool accepts) {
        std::lock_guard lock(mutex_);
        accepts_ = accepts;
    }
    void setOnTerminate(std::function<void(std::int32_t pid)> onTerminate) {
        std::lock_guard lock(mutex_);
        onTerminate_ = std::move(onTerminate);
    }
    std::vector<std::int32_t> terminated() const {
        std::lock_guard lock(mutex_);
        return terminated_;
    }

    std::vector<platform::RunningApplication> runningApplications() override {
        std::lock_guard lock(mutex_);
        return applications_;
    }
    std::optional<platform::RunningApplication> runningApplication(std::int32_t pid) override {
        std::lock_guard lock(mutex_);
        for (const auto& app : applications_)
            if (app.processIdentifier == pid && !app.isTerminated)
                return app;
        return std::nullopt;
    }
    bool terminate(std::int32_t pid) override {
        std::function<void(std::int32_t)> onTerminate;
        bool accepts = false;
        {
            std::lock_guard lock(mutex_);
            terminated_.push_back(pid);
            accepts = accepts_;
            onTerminate = onTerminate_;
        }
        if (accepts && onTerminate)
            onTerminate(pid);
        return accepts;
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::RunningApplication> applications_;
    bool accepts_ = true;
    std::function<void(std::int32_t)> onTerminate_;
    std::vector<std::int32_t> terminated_;
};

} // namespace processcore::testing
