// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bytes of the cores as a QString, for the models and views.
//
// QString::fromUtf8 drops a leading U+FEFF as if it were a byte-order mark, so a name,
// id or search text that begins with one would lose it; and Qt replaces ill-formed
// bytes its own way. This decoder keeps every character and repairs bytes that are not
// UTF-8 with the suite's one policy (platform/Utf8.h), so the same bytes read the same
// in a window, a table and a JSON file.

#include "platform/Utf8.h"

#include <QString>

#include <string_view>

namespace platform {

inline QString qStringFromUtf8(std::string_view bytes) {
    std::string repairedBytes;
    if (!utf8::isValid(bytes)) {
        repairedBytes = utf8::repaired(bytes);
        bytes = repairedBytes;
    }
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    QString text;
    while (bytes.starts_with(bom)) {
        text += QChar(0xFEFF);
        bytes.remove_prefix(bom.size());
    }
    text += QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return text;
}

} // namespace platform
