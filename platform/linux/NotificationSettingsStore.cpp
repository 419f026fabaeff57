// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NotificationSettingsStore.h"

#include "platform/linux/GnomeNotificationSettingsStore.h"
#include "platform/linux/KdeNotificationSettingsStore.h"
#include "platform/linux/XfceNotificationSettingsStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace platform {

namespace {

enum class Desktop { none, gnome, kde, xfce };

Desktop fromCurrentDesktop(const char* value) {
    if (value == nullptr)
        return Desktop::none;
    // A list such as "ubuntu:GNOME": the first entry with a store decides.
    const auto names = QString::fromLocal8Bit(value).split(QLatin1Char(':'));
    for (const auto& name : names) {
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return Desktop::gnome;
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return Desktop::kde;
        if (name.compare(QLatin1String("XFCE"), Qt::CaseInsensitive) == 0)
            return Desktop::xfce;
    }
    return Desktop::none;
}

// The name the running notification daemon gives for itself; empty without a session
// bus or a daemon.
QString notificationDaemonName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    // Only a daemon that already runs tells anything about the desktop; starting one
    // here would show its windows (or its errors) for nothing.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().front().toString();
}

Desktop fromDaemon(const QString& name) {
    if (name == QLatin1String("gnome-shell"))
        return Desktop::gnome;
    if (name == QLatin1String("Plasma"))
        return Desktop::kde;
    if (name == QLatin1String("Xfce Notify Daemon"))
        return Desktop::xfce;
    return Desktop::none;
}

} // namespace

std::shared_ptr<NotificationSettingsStore> desktopNotificationSettingsStore() {
    Desktop desktop = fromCurrentDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
    if (desktop == Desktop::none)
        desktop = fromDaemon(notificationDaemonName());
    switch (desktop) {
    case Desktop::gnome:
        return makeGnomeNotificationSettingsStore();
    case Desktop::kde:
        return makeKdeNotificationSettingsStore(QDBusConnection::sessionBus());
    case Desktop::xfce:
        return makeXfceNotificationSettingsStore(QDBusConnection::sessionBus());
    case Desktop::none:
        break;
    }
    return nullptr;
}

} // namespace platform
