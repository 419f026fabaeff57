// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SettingsStorage: the user's preferences of one application, as byte values under
// string keys (the role of the user defaults on other systems).
//
// The implementation is QtSettingsStorage (platform/qt), a QSettings file per
// organization and application under $XDG_CONFIG_HOME; tests may use a fake.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SettingsStorage {
public:
    virtual ~SettingsStorage() = default;
    // The bytes stored under `key`, or none when nothing is stored there.
    virtual std::optional<std::string> read(std::string_view key) const = 0;
    // Stores `bytes` under `key` and flushes them to disk. False when the preferences
    // could not be written (an unwritable folder or file).
    virtual bool write(std::string_view key, std::string_view bytes) = 0;
};

} // namespace platform
