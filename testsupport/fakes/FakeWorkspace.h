#pragma once
// A Workspace that records the settings panes asked for. Panes do not open unless the
// test says they do (as on a desktop that has none of them); nothing else opens.

#include "platform/Workspace.h"

#include <string>
#include <vector>

namespace testsupport {

class FakeWorkspace final : public platform::Workspace {
public:
    std::vector<std::string> opened; // the settings-pane links, every attempt, in order
    bool panesOpen = false;

    bool openSettingsPane(std::string_view link) override {
        opened.emplace_back(link);
        return panesOpen;
    }
    bool revealInFileManager(const std::string&) override { return false; }
    bool openUrl(const std::string&) override { return false; }
};

} // namespace testsupport
