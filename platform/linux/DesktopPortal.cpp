// SPDX-License-Identifier: GPL-3.0-or-later
// GIO only (no Qt header: its `signals` keyword clashes with GLib's): the check runs
// before Qt's application object, and so before Qt's own D-Bus connection, exists.
#include "platform/linux/DesktopPortal.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

namespace platform {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr int callTimeoutMs = 2000;

// Whether the bus lists `name` in the answer of `method` (a list of names).
bool listed(GDBusConnection* bus, const char* method, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    bool found = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* each = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &each))
        found = g_strcmp0(each, name) == 0;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

} // namespace

bool desktopPortalOnBus(const std::string& busAddress) {
    if (busAddress.empty())
        return false;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    const bool found =
        listed(bus, "ListNames", portalName) || listed(bus, "ListActivatableNames", portalName);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return found;
}

bool usePortalFileDialogsWhereAvailable() {
    const char* chosen = std::getenv("QT_QPA_PLATFORMTHEME");
    if (chosen != nullptr && *chosen != '\0')
        return false;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || !desktopPortalOnBus(address))
        return false;
    // Without Qt's plugin the variable would only make Qt print a warning.
    std::error_code error;
    if (!std::filesystem::exists(QT_PLATFORM_THEME_PLUGIN, error))
        return false;
    return setenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal", 1) == 0;
}

} // namespace platform
