// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A NotificationSettingsStore in memory: the applications it is given, each switch on
// unless set, and knobs for the ways a real store fails.

#include "platform/NotificationSettingsStore.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace testsupport {

class FakeNotificationSettingsStore final : public platform::NotificationSettingsStore {
public:
    bool isUsable = true;
    std::vector<platform::NotificationSettingsApp> apps;
    std::map<std::string, bool> switches;             // absent: on
    std::vector<std::string> unreadable;              // ids whose switch cannot be read
    bool refusesWrites = false;                       // setEnabled answers false, nothing changes
    bool losesWrites = false;                         // setEnabled answers true, nothing changes
    std::vector<std::pair<std::string, bool>> writes; // every setEnabled, in order

    bool usable() override { return isUsable; }
    std::vector<platform::NotificationSettingsApp> applications() override { return apps; }
    std::optional<bool> enabled(const std::string& id) override {
        std::lock_guard lock(mutex_);
        if (std::find(unreadable.begin(), unreadable.end(), id) != unreadable.end())
            return std::nullopt;
        const auto found = switches.find(id);
        return found == switches.end() || found->second;
    }
    bool setEnabled(const std::string& id, bool enabled) override {
        std::lock_guard lock(mutex_);
        writes.emplace_back(id, enabled);
        if (refusesWrites)
            return false;
        if (!losesWrites)
            switches[id] = enabled;
        return true;
    }

private:
    std::mutex mutex_;
};

} // namespace testsupport
