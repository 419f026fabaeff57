// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The switches of XFCE's notification daemon, in xfconf (channel xfce4-notifyd), through
// xfconf's own D-Bus interface org.xfce.Xfconf: the applications are those the daemon
// has seen (/applications/known_applications, keyed by desktop entry or else by the
// name the application gave), and a switch is off exactly when its key is in
// /applications/muted_applications, an array of strings written as an array of
// variants. The store is usable when the xfconf service runs or can be started on `bus`.

#include "platform/NotificationSettingsStore.h"

#include <QDBusConnection>

namespace platform {

std::shared_ptr<NotificationSettingsStore> makeXfceNotificationSettingsStore(QDBusConnection bus);

} // namespace platform
