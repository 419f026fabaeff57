// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a session has the desktop portal: asked of a private bus that starts no
// service of its own, before and after a stand-in takes the portal's name.
#include "platform/linux/DesktopPortal.h"

// Before any Qt header: Qt's `signals` keyword clashes with GLib's headers.
#include <gio/gio.h>

#include "testsupport/RequirePrograms.h"
#include "testsupport/TempDir.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DesktopPortal, FoundOnlyWhenTheSessionBusHasIt) {
    if (const auto missing = testsupport::requirePrograms({"dbus-daemon"}))
        GTEST_SKIP() << *missing;
    testsupport::TempDir dir("portal-bus");
    // The session's configuration, but service folders that hold nothing: a portal
    // installed on this machine cannot be started here.
    dir.make("empty");
    QProcess daemon;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.str() + "/empty"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString(dir.str() + "/empty"));
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const std::string address = daemon.readLine().trimmed().toStdString();

    EXPECT_FALSE(platform::desktopPortalOnBus(address));
    EXPECT_FALSE(platform::desktopPortalOnBus(""));
    EXPECT_FALSE(platform::desktopPortalOnBus("unix:path=" + dir.str() + "/no-bus"));

    // A stand-in takes the portal's name for as long as its connection lives.
    GDBusConnection* standIn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(standIn, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        standIn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);
    EXPECT_TRUE(platform::desktopPortalOnBus(address));

    // A theme the user chose is kept, portal or not.
    const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = oldBus != nullptr ? oldBus : "";
    setenv("QT_QPA_PLATFORMTHEME", "gtk3", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_FALSE(platform::usePortalFileDialogsWhereAvailable());
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORMTHEME"), "gtk3");
    unsetenv("QT_QPA_PLATFORMTHEME");
    if (oldBus != nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    g_dbus_connection_close_sync(standIn, nullptr, nullptr);
    g_object_unref(standIn);
    daemon.kill();
    daemon.waitForFinished();
}

} // namespace
