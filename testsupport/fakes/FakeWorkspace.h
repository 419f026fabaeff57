// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Workspace that records the settings panes asked for. Panes do not open unless the
// test says they do (as on a desktop that has none of them); nothing else opens, and
// reveals wait for the test's answer.

#include "platform/Workspace.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class FakeWorkspace final : public platform::Workspace {
public:
    std::vector<std::string> opened; // the settings-pane links, every attempt, in order
    bool panesOpen = false;
    std::vector<std::string> revealed;
    std::vector<std::function<void(bool)>> pendingReveals;

    bool openSettingsPane(std::string_view link) override {
        opened.emplace_back(link);
        return panesOpen;
    }
    // A reveal is recorded and waits until the test answers it.
    void revealInFileManager(const std::string& path, std::function<void(bool)> done) override {
        revealed.push_back(path);
        pendingReveals.push_back(std::move(done));
    }
    void answerReveals(bool shown) {
        auto pending = std::move(pendingReveals);
        pendingReveals.clear();
        for (auto& done : pending)
            done(shown);
    }
    bool openUrl(const std::string&) override { return false; }
};

} // namespace testsupport
