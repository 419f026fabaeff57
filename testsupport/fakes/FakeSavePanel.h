#pragma once
// A SavePanel whose save dialog stays open until the test closes it with a path or
// cancels it; the folder picker is always cancelled.

#include "platform/SavePanel.h"

#include <optional>
#include <string>

namespace testsupport {

class FakeSavePanel final : public platform::SavePanel {
public:
    std::string proposedName;
    platform::FileType type;
    Done pending; // the open save dialog's callback; empty when none is open

    void save(const std::string& fileName, const platform::FileType& t, Done done) override {
        proposedName = fileName;
        type = t;
        pending = std::move(done);
    }
    void chooseFolder(const std::string&, Done done) override { done(std::nullopt); }

    // Closes the save dialog with `path` (none: cancelled).
    void close(std::optional<std::string> path) {
        auto done = std::move(pending);
        pending = nullptr;
        if (done)
            done(std::move(path));
    }
};

} // namespace testsupport
