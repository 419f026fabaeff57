// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The switches of GNOME, in GSettings: the relocatable schema
// org.gnome.desktop.notifications.application at
// /org/gnome/desktop/notifications/application/<id>/, key `enable`, where <id> is the
// desktop id without ".desktop", lower-cased, with "." and "_" turned into "-".
//
// The applications are those GNOME's own settings list: the installed desktop entries
// with X-GNOME-UsesNotifications=true, then the entries named by the children of
// org.gnome.desktop.notifications `application-children` that are installed. Each is
// keyed by its path component.
//
// The store is usable when both schemas are installed and GSettings writes to a backend
// that keeps its values (not the in-memory one, whose writes vanish with the process
// yet read back as if they had been kept). A write is followed by g_settings_sync(), and
// every read goes through a settings object of its own, so that a write the dconf
// service never received does not read back.

#include "platform/NotificationSettingsStore.h"

#include <string_view>

namespace platform {

std::shared_ptr<NotificationSettingsStore> makeGnomeNotificationSettingsStore();

// The installed desktop entries with X-GNOME-UsesNotifications=true, keyed by their
// desktop id without ".desktop", in the order GIO lists them. Other desktops' settings
// list these entries too.
std::vector<NotificationSettingsApp> applicationsUsingNotifications();

// The path component of a desktop id ("org.Foo_Bar.desktop" -> "org-foo-bar"); none
// when the result would be empty or hold a character other than an ASCII letter, digit,
// "-" or "+", since a GSettings path refuses some ("/" would also name another folder).
std::optional<std::string> gnomeNotificationPathId(std::string_view desktopId);

} // namespace platform
