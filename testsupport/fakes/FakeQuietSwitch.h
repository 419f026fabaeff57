// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A QuietSwitch in memory, with knobs for the ways a real one fails, and a hook that runs
// at each write (to look at the world at the moment the switch changes).

#include "platform/QuietSwitch.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class FakeQuietSwitch final : public platform::QuietSwitch {
public:
    std::string name = "GNOME";
    bool isUsable = true;
    bool on = false;
    bool unreadable = false;
    bool refusesWrites = false; // setQuiet answers false, nothing changes
    bool losesWrites = false;   // setQuiet answers true, nothing changes
    bool endsWithCaller = false;
    std::vector<bool> writes;          // every setQuiet, in order
    std::function<void(bool)> onWrite; // runs before each write takes effect

    std::string_view desktop() const override { return name; }
    bool usable() override { return isUsable; }
    std::optional<bool> quiet() override {
        if (unreadable)
            return std::nullopt;
        return on;
    }
    bool setQuiet(bool quiet) override {
        writes.push_back(quiet);
        if (onWrite)
            onWrite(quiet);
        if (refusesWrites)
            return false;
        if (!losesWrites)
            on = quiet;
        return true;
    }
    bool outlivesCaller() const override { return !endsWithCaller; }
};

} // namespace testsupport
