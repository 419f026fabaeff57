// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SavePanel: the asynchronous save dialog and folder picker, not attached to a window.
//
// Each call returns at once; `done` is called exactly once, later, on the calling
// (GUI) thread, with the chosen absolute path, or std::nullopt when the user cancelled
// or chose nothing. A second call while a dialog is open cancels the first one (its
// `done` receives std::nullopt) before the new dialog opens.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileType {
    std::string description; // "CSV 文件"
    std::string extension;   // "csv", without the dot
};

class SavePanel {
public:
    using Done = std::function<void(std::optional<std::string> path)>;
    virtual ~SavePanel() = default;

    // A save dialog proposing `fileName`, allowing only `type`.
    virtual void save(const std::string& fileName, const FileType& type, Done done) = 0;
    // A folder picker starting at `startFolder` (may be empty).
    virtual void chooseFolder(const std::string& startFolder, Done done) = 0;
};

} // namespace platform
