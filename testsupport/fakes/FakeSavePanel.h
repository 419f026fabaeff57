// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A SavePanel whose save dialog and folder picker stay open until the test closes them
// with a path or cancels them.

#include "platform/SavePanel.h"

#include <optional>
#include <string>

namespace testsupport {

class FakeSavePanel final : public platform::SavePanel {
public:
    std::string proposedName;
    platform::FileType type;
    Done pending; // the open save dialog's callback; empty when none is open
    std::string startFolder;
    Done pendingFolder; // the open folder picker's callback; empty when none is open

    void save(const std::string& fileName, const platform::FileType& t, Done done) override {
        proposedName = fileName;
        type = t;
        pending = std::move(done);
    }
    void chooseFolder(const std::string& start, Done done) override {
        startFolder = start;
        pendingFolder = std::move(done);
    }

    // Closes the save dialog with `path` (none: cancelled).
    void close(std::optional<std::string> path) {
        auto done = std::move(pending);
        pending = nullptr;
        if (done)
            done(std::move(path));
    }
    // Closes the folder picker with `path` (none: cancelled).
    void closeFolder(std::optional<std::string> path) {
        auto done = std::move(pendingFolder);
        pendingFolder = nullptr;
        if (done)
            done(std::move(path));
    }
};

} // namespace testsupport
