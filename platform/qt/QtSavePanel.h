// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SavePanel on Linux: QFileDialog::open(), not attached to any window. Needs a
// QApplication, which the windowed programs have.

#include "platform/SavePanel.h"

#include <memory>

namespace platform {

class QtSavePanel final : public SavePanel {
public:
    QtSavePanel();
    ~QtSavePanel() override;
    void save(const std::string& fileName, const FileType& type, Done done) override;
    void chooseFolder(const std::string& startFolder, Done done) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
