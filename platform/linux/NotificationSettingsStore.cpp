// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NotificationSettingsStore.h"

#include "platform/linux/GnomeNotificationSettingsStore.h"
#include "platform/linux/KdeNotificationSettingsStore.h"
#include "platform/linux/QuietSwitches.h"
#include "platform/linux/XfceNotificationSettingsStore.h"

#include <QDBusConnection>

#include <cstdlib>

namespace platform {

// The environment variable decides when it names a supported desktop; only otherwise is the
// running notification daemon asked, which costs a blocking D-Bus call. When neither settles it,
// the result is null, so callers must check. The KDE and XFCE stores use Qt's shared session bus
// connection.
std::shared_ptr<NotificationSettingsStore> desktopNotificationSettingsStore() {
    SessionDesktop desktop = desktopFromCurrentDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
    if (desktop == SessionDesktop::none)
        desktop = desktopFromDaemon(notificationDaemonName());
    switch (desktop) {
    case SessionDesktop::gnome:
        return makeGnomeNotificationSettingsStore();
    case SessionDesktop::kde:
        return makeKdeNotificationSettingsStore(QDBusConnection::sessionBus());
    case SessionDesktop::xfce:
        return makeXfceNotificationSettingsStore(QDBusConnection::sessionBus());
    case SessionDesktop::none:
        break;
    }
    return nullptr;
}

} // namespace platform
