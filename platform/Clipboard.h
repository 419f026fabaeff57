// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clipboard: the desktop's general clipboard, for plain text.
//
// The implementation is QtClipboard (platform/qt), which needs a
// QGuiApplication; tests substitute a fake that records what was put on it.

#include <optional>
#include <string>

namespace platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard held with `text` (UTF-8) as plain text. False when
    // there is no clipboard to write to (no graphical session).
    virtual bool setText(const std::string& text) = 0;
    // The clipboard's plain text, or none when it holds no text or there is no clipboard.
    virtual std::optional<std::string> text() const = 0;
};

} // namespace platform
