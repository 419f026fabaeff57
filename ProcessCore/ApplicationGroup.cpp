// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ApplicationGroup.h"

#include <vector>

namespace processcore {

namespace {

// Finds the application a control group path stands for. applicationGroupOf walks the path from
// its deepest step to its first, hands each step to applicationOfUnit, and adds the path up to the
// first step that parses as an application's unit. A step is split at its bare dashes before
// unescapeUnitName runs, because an unescaped part may hold dashes that separate nothing. Steps
// that do not fit give std::nullopt, which sends the walk one step up.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string joined(const std::vector<std::string_view>& parts, std::size_t first, std::size_t end) {
    std::string out;
    for (std::size_t i = first; i < end; ++i) {
        if (i > first)
            out += '-';
        out += parts[i];
    }
    return out;
}

// The application of one step of a group path, without the path.
std::optional<ApplicationGroup> applicationOfUnit(std::string_view unit) {
    bool scope = false;
    if (unit.ends_with(".scope")) {
        scope = true;
        unit.remove_suffix(6);
    } else if (unit.ends_with(".service")) {
        unit.remove_suffix(8);
        // A template's instance: "<prefix>@<random>".
        if (const auto at = unit.find('@'); at != std::string_view::npos)
            unit = unit.substr(0, at);
    } else {
        return std::nullopt;
    }
    if (!unit.starts_with("app-"))
        return std::nullopt;
    std::vector<std::string_view> parts;
    // The last part is pushed before the loop ends: with no dash left, substr(0, npos) is the
    // whole rest. Empty parts are kept, so "app--x" gives "" and "x".
    for (std::string_view rest = unit.substr(4);;) {
        const auto dash = rest.find('-');
        parts.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos)
            break;
        rest.remove_prefix(dash + 1);
    }
    // A scope ends in its random part.
    std::size_t end = parts.size();
    // "app-gnome-firefox-123.scope" gives three parts, and leaving out "123" sets end to 2. A
    // scope with a single part has no id besides its random part and is refused.
    if (scope) {
        if (parts.size() < 2 || parts.back().empty())
            return std::nullopt;
        --end;
    }
    if (end == 0)
        return std::nullopt;
    ApplicationGroup group;
    std::size_t first = 0;
    // The first part is a launcher only if an id is left after it. "gnome", "firefox" gives
    // launcher "gnome"; "org.foo", "bar" has a dot in front, so both are joined again to the id
    // "org.foo-bar".
    if (end >= 2 && parts[0].find('.') == std::string_view::npos) {
        group.launcher = unescapeUnitName(parts[0]);
        first = 1;
    }
    group.applicationId = unescapeUnitName(joined(parts, first, end));
    if (group.applicationId.ends_with(".desktop"))
        group.applicationId.resize(group.applicationId.size() - 8);
    // Reached by names such as "app-.service", or an id that was nothing but ".desktop".
    if (group.applicationId.empty())
        return std::nullopt;
    return group;
}

} // namespace

std::string unescapeUnitName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. "\x2d" becomes 2 * 16 + 13 = 45, a "-"; an
        // incomplete or malformed escape is copied unchanged, character by character.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int high = hexValue(text[i + 2]), low = hexValue(text[i + 3]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<ApplicationGroup> applicationGroupOf(std::string_view groupPath) {
    std::size_t end = groupPath.size();
    // `end` is one past the current step. A trailing slash only yields an empty step, which is
    // refused, and a leading slash sets `end` to 0 and stops the walk.
    while (end > 0) {
        const auto slash = groupPath.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (auto group = applicationOfUnit(groupPath.substr(start, end - start))) {
            group->path = std::string(groupPath.substr(0, end));
            return group;
        }
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
    return std::nullopt;
}

} // namespace processcore
