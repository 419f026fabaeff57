// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Clipboard that is one string in memory.

#include "platform/Clipboard.h"

#include <optional>
#include <string>

namespace testsupport {

class FakeClipboard final : public platform::Clipboard {
public:
    std::optional<std::string> content;

    bool setText(const std::string& text) override {
        content = text;
        return true;
    }
    std::optional<std::string> text() const override { return content; }
};

} // namespace testsupport
