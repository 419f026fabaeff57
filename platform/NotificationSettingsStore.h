// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NotificationSettingsStore: the desktop's own per-application notification switches,
// where the desktop keeps them (GSettings on GNOME, xfconf on XFCE...).
//
// - usable() tells whether the store can be read and written at all now (its schema,
//   service or tool is there). Nothing else is asked of a store that is not usable.
// - applications() lists the applications that have a switch, in the order a settings
//   page shows them; empty when there are none or they cannot be read.
// - enabled() reads one switch as the desktop holds it at this moment, never from a
//   copy kept here; none when it cannot be read (the application's key is one the store
//   refuses, or the read failed).
// - setEnabled() writes one switch; false when the write was refused. True does not
//   mean the desktop holds the value: only a later enabled() tells that.
//
// Calls come from one thread at a time (the client that uses a store serializes them),
// though not always from the same thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct NotificationSettingsApp {
    std::string id;   // the store's key for the application
    std::string name; // what the desktop shows as its name
    // Its name in every language its desktop entry carries (Name and each Name[…]);
    // empty when the store knows no entry for it.
    std::vector<std::string> allNames{};
    bool operator==(const NotificationSettingsApp&) const = default;
};

class NotificationSettingsStore {
public:
    virtual ~NotificationSettingsStore() = default;
    virtual bool usable() = 0;
    virtual std::vector<NotificationSettingsApp> applications() = 0;
    virtual std::optional<bool> enabled(const std::string& id) = 0;
    virtual bool setEnabled(const std::string& id, bool enabled) = 0;
};

// The store of the running desktop, chosen from XDG_CURRENT_DESKTOP, or when that names
// no desktop with a store, from the name the running notification daemon gives; none
// when neither names a desktop whose switches can be written.
std::shared_ptr<NotificationSettingsStore> desktopNotificationSettingsStore();

} // namespace platform
