// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The switches of KDE Plasma, in ~/.config/plasmanotifyrc, group
// [Applications][<desktop id>]. Plasma has no single on/off key: "off" is ShowPopups and
// ShowInHistory both false, "on" both true, and a switch reads as off only when both
// are false. The file is read and written only through the desktop's own kreadconfig5
// and kwriteconfig5, so that KConfig's escaping, locking and immutable entries apply;
// after a write the store emits org.kde.kconfig.notify ConfigChanged on /plasmanotifyrc,
// without which a running Plasma does not notice the change.
//
// The applications are the installed desktop entries that ask for a notification
// switch (X-GNOME-UsesNotifications=true). The store is usable when both tools are
// installed.

#include "platform/NotificationSettingsStore.h"

#include <QDBusConnection>

#include <optional>
#include <string_view>

namespace platform {

// `bus` carries the ConfigChanged signal.
std::shared_ptr<NotificationSettingsStore> makeKdeNotificationSettingsStore(QDBusConnection bus);

// A value as kreadconfig5 prints it, read with the spellings KConfig takes for booleans
// (any case, surrounding white space ignored); none for anything else.
std::optional<bool> kconfigBoolean(std::string_view text);

} // namespace platform
