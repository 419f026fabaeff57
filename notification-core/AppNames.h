// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Display names of applications by bundle identifier.
//
// On this platform a desktop-entry ID plays the bundle identifier and the entry's
// localized Name its display name. Sources in order: the installed application's name;
// when that is empty (no such application, or a Name that is missing or not valid
// UTF-8), the last non-empty dot-separated piece of the identifier ("x.y.widget" →
// "widget"), or the identifier itself when it has no such piece; and above all, the
// fixed table of friendly names for the system's own agents.

#include "notification-core/TextHash.h"
#include "platform/DesktopEntries.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelmora {

// The friendly name of a system identifier, or none.
std::optional<std::string_view> friendlySystemName(std::string_view bundleID);

// The name from the identifier alone, as used when no application supplies one.
std::string nameFromIdentifier(std::string_view bundleID);

class AppNames {
public:
    explicit AppNames(const platform::DesktopEntries& entries) : entries_(entries) {}

    // The display name; each identifier is resolved once and kept for the life of this
    // object (the cache is never emptied).
    const std::string& displayName(const std::string& bundleID);

    // The installed application with this identifier, if any (not cached).
    std::optional<platform::DesktopEntry> installedApplication(std::string_view bundleID) const;

private:
    const platform::DesktopEntries& entries_;
    std::unordered_map<std::string, std::string, TextHash> cache_;
};

} // namespace pelmora
