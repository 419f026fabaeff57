// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One application row of the desktop's notification settings, parsed from the
// accessible label of the row's button ("Mail、横幅、声音" or "Mail, Banners, Sounds").

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

struct SettingsRow {
    std::string label;   // the whole label as read, untrimmed
    std::string name;    // the application's name
    std::string summary; // the rest: alert style and options

    // Splits at the first "、", or failing that at the first ", "; both parts are trimmed
    // of the tab and the Unicode space separators (not of line breaks). None when there
    // is no separator or either part is empty after trimming.
    static std::optional<SettingsRow> fromLabel(std::string_view label);

    // The rows whose name occurs exactly once, in input order: rows that share a name
    // cannot be told apart in the settings application, so none of them is acted on.
    static std::vector<SettingsRow> actionable(const std::vector<SettingsRow>& rows);

    // Identity in lists.
    const std::string& id() const { return name; }

    bool operator==(const SettingsRow&) const = default;
};

} // namespace pelmora

template <> struct std::hash<pelmora::SettingsRow> {
    std::size_t operator()(const pelmora::SettingsRow& row) const noexcept;
};
