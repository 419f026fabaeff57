// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clipboard on Linux: QClipboard's Clipboard mode (the general clipboard, not the
// selection). Needs a QGuiApplication; without one there is no clipboard.

#include "platform/Clipboard.h"

namespace platform {

class QtClipboard final : public Clipboard {
public:
    bool setText(const std::string& text) override;
    std::optional<std::string> text() const override;
};

} // namespace platform
