// SPDX-License-Identifier: GPL-3.0-or-later
// GIO only: the recorder links this without Qt, and Qt's `signals` keyword clashes with
// GLib's headers.
#include "platform/linux/QuietSwitches.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The daemon uses this one name both for its bus service and for its main interface, so calls
// below pass it in both places.
constexpr const char* notificationsService = "org.freedesktop.Notifications";
constexpr const char* notificationsPath = "/org/freedesktop/Notifications";
constexpr const char* xfconfService = "org.xfce.Xfconf";
// Calls are synchronous: a service that does not answer can hold the calling thread for this long
// on each call.
constexpr int callTimeoutMs = 5000;

// Owns one reference of a GLib object or variant, and a GError.
struct Connection {
    // Stays null when no bus could be reached. call() turns that into an error reply, so most
    // users need no check of their own.
    GDBusConnection* bus = nullptr;
    explicit Connection(const std::string& address) {
        GError* error = nullptr;
        if (address.empty()) {
            // Without any session bus GLib would try X11 autolaunch, which starts a bus
            // nobody else uses: a session with neither an address nor the runtime
            // folder's bus has no switch to reach.
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr &&
                (runtime == nullptr ||
                 !g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS)))
                return;
            // This is the process's shared session connection. The destructor drops only the
            // reference taken here, so the connection may live on after this object.
            bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        } else {
            // An explicit address gets a connection of its own. The message bus flag makes GLib
            // register with the bus, without which calls to named services would not work.
            bus = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        }
        // The error's text is dropped; the null `bus` is the only trace of the failure.
        if (error != nullptr)
            g_error_free(error);
    }
    // A copy would release the same reference twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (bus != nullptr)
            g_object_unref(bus);
    }
};

// After call(), either `value` is set or `errorName` is filled in. The object must outlive any
// strings borrowed from `value`.
struct Reply {
    GVariant* value = nullptr;
    std::string errorName; // the D-Bus error's name, empty on success
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        if (value != nullptr)
            g_variant_unref(value);
    }
    bool ok() const { return value != nullptr; }
};

// `never` keeps a question to a service from launching it; `ifActivatable` lets the bus start it
// for the call.
enum class Start { ifActivatable, never };

// Makes one blocking call and fills `reply`. It takes over `parameters` when they are freshly
// built (floating), so callers do not release them. A reply whose type differs from `replyType` is
// an error, which is why callers may unpack a successful one with a fixed format.
void call(Reply& reply, GDBusConnection* bus, const char* service, const char* path,
          const char* interface, const char* method, GVariant* parameters, const char* replyType,
          Start start) {
    if (bus == nullptr) {
        // The D-Bus call would have consumed the floating parameters. Without a bus they are sunk
        // and released here, or they would leak.
        if (parameters != nullptr)
            g_variant_unref(g_variant_ref_sink(parameters));
        reply.errorName = "org.freedesktop.DBus.Error.NoServer";
        return;
    }
    GError* error = nullptr;
    reply.value = g_dbus_connection_call_sync(
        bus, service, path, interface, method, parameters, G_VARIANT_TYPE(replyType),
        start == Start::never ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE,
        callTimeoutMs, nullptr, &error);
    if (error != nullptr) {
        // Null when the error did not come from the other side, as with a local timeout; the
        // generic name then stands in, so `errorName` is set for each failure.
        gchar* name = g_dbus_error_get_remote_error(error);
        reply.errorName = name != nullptr ? name : "org.freedesktop.DBus.Error.Failed";
        g_free(name);
        g_error_free(error);
    }
}

// The boolean in a "(v)" reply; none for a failed call or a value of another type.
std::optional<bool> booleanIn(const Reply& reply) {
    if (!reply.ok())
        return std::nullopt;
    GVariant* inner = nullptr;
    // Unpacking a "v" hands out a new reference, released below once the boolean is read.
    g_variant_get(reply.value, "(v)", &inner);
    std::optional<bool> value;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN))
        value = g_variant_get_boolean(inner) != FALSE;
    g_variant_unref(inner);
    return value;
}

// A boolean property of the notification daemon; none when it cannot be read.
std::optional<bool> daemonProperty(GDBusConnection* bus, const char* interface, const char* name) {
    Reply reply;
    call(reply, bus, notificationsService, notificationsPath, "org.freedesktop.DBus.Properties",
         "Get", g_variant_new("(ss)", interface, name), "(v)", Start::never);
    return booleanIn(reply);
}

// A failed call counts as no owner.
bool hasOwner(GDBusConnection* bus, const char* name) {
    Reply reply;
    call(reply, bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
         "NameHasOwner", g_variant_new("(s)", name), "(b)", Start::never);
    gboolean owned = FALSE;
    if (reply.ok())
        g_variant_get(reply.value, "(b)", &owned);
    return owned != FALSE;
}

// Asks the bus which services it can start, without starting any. A failed call reads as not
// activatable.
bool activatable(GDBusConnection* bus, const char* name) {
    Reply reply;
    call(reply, bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
         "ListActivatableNames", nullptr, "(as)", Start::never);
    if (!reply.ok())
        return false;
    GVariantIter* names = nullptr;
    g_variant_get(reply.value, "(as)", &names);
    bool found = false;
    const gchar* each = nullptr;
    // "&s" borrows each string from the reply, so leaving the loop at the first match leaves no
    // string to free.
    while (!found && g_variant_iter_loop(names, "&s", &each))
        found = std::strcmp(each, name) == 0;
    g_variant_iter_free(names);
    return found;
}

// `cookie_` stands for this object's own inhibition, and 0 means it holds none. quiet() instead
// reads the daemon's overall state, so it can be true because another program inhibits, and
// setQuiet(false) then leaves it true.
class KdeQuietSwitch final : public QuietSwitch {
public:
    explicit KdeQuietSwitch(const std::string& address) : connection_(address) {}
    ~KdeQuietSwitch() override {
        // Closing the connection would end the inhibition too; saying so keeps a
        // shared session connection from holding it on.
        if (cookie_ != 0)
            setQuiet(false);
    }
    std::string_view desktop() const override { return "KDE Plasma"; }
    bool outlivesCaller() const override { return false; }
    bool usable() override { return quiet().has_value(); }
    std::optional<bool> quiet() override {
        return daemonProperty(connection_.bus, notificationsService, "Inhibited");
    }
    bool setQuiet(bool quiet) override {
        // Already in the wanted state as far as this object's own inhibition goes. Without this, a
        // second setQuiet(true) would overwrite the first cookie, and that inhibition could no
        // longer be ended by its cookie.
        if (quiet == (cookie_ != 0))
            return true;
        Reply reply;
        if (quiet) {
            // An empty hint map. g_variant_new() consumes the builder, so it needs no clearing
            // afterwards.
            GVariantBuilder hints;
            g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
            call(reply, connection_.bus, notificationsService, notificationsPath,
                 notificationsService, "Inhibit",
                 g_variant_new("(ssa{sv})", "pelmora", "勿扰", &hints), "(u)", Start::never);
            if (reply.ok())
                g_variant_get(reply.value, "(u)", &cookie_);
            // A cookie of 0 counts as failure even after a successful reply, since 0 here means
            // that nothing is held.
            return reply.ok() && cookie_ != 0;
        }
        call(reply, connection_.bus, notificationsService, notificationsPath, notificationsService,
             "UnInhibit", g_variant_new("(u)", cookie_), "()", Start::never);
        // Cleared whatever the reply was, so the next setQuiet(true) asks for a new inhibition and
        // the destructor does not repeat the call.
        cookie_ = 0;
        return reply.ok();
    }

private:
    Connection connection_;
    guint32 cookie_ = 0;
};

// The switch is a stored xfconf property, not a hold tied to the connection, so nothing has to be
// undone on destruction.
class XfceQuietSwitch final : public QuietSwitch {
public:
    explicit XfceQuietSwitch(const std::string& address) : connection_(address) {}
    std::string_view desktop() const override { return "XFCE"; }
    // True when xfconf runs or the bus could start it. Neither question starts it; the first read
    // or write does.
    bool usable() override {
        return connection_.bus != nullptr && (hasOwner(connection_.bus, xfconfService) ||
                                              activatable(connection_.bus, xfconfService));
    }
    std::optional<bool> quiet() override {
        Reply reply;
        // The reply is a variant, because xfconf properties can hold different types; booleanIn()
        // gives none for anything but a boolean.
        xfconf(reply, "GetProperty", g_variant_new("(ss)", channel, property), "(v)");
        // Tested before booleanIn(), which sees only a failed call and would report the state as
        // unknown.
        if (reply.errorName == "org.xfce.Xfconf.Error.PropertyNotFound")
            return false; // never set: the daemon shows its popups
        return booleanIn(reply);
    }
    bool setQuiet(bool quiet) override {
        Reply reply;
        xfconf(reply, "SetProperty",
               g_variant_new("(ssv)", channel, property, g_variant_new_boolean(quiet)), "()");
        return reply.ok();
    }

private:
    static constexpr const char* channel = "xfce4-notifyd";
    static constexpr const char* property = "/do-not-disturb";
    void xfconf(Reply& reply, const char* method, GVariant* parameters, const char* type) {
        call(reply, connection_.bus, xfconfService, "/org/xfce/Xfconf", xfconfService, method,
             parameters, type, Start::ifActivatable);
    }
    Connection connection_;
};

// Reads and writes one property of the running daemon. It sits on the daemon's usual object path
// but under dunst's own interface, so another daemon fails the read and usable() is false.
class DunstQuietSwitch final : public QuietSwitch {
public:
    explicit DunstQuietSwitch(const std::string& address) : connection_(address) {}
    std::string_view desktop() const override { return "dunst"; }
    bool usable() override { return quiet().has_value(); }
    std::optional<bool> quiet() override {
        return daemonProperty(connection_.bus, interface, "paused");
    }
    bool setQuiet(bool quiet) override {
        Reply reply;
        // The standard Properties.Set takes the interface, the property's name and the value
        // wrapped in a variant, and returns nothing.
        call(reply, connection_.bus, notificationsService, notificationsPath,
             "org.freedesktop.DBus.Properties", "Set",
             g_variant_new("(ssv)", interface, "paused", g_variant_new_boolean(quiet)), "()",
             Start::never);
        return reply.ok();
    }

private:
    static constexpr const char* interface = "org.dunstproject.cmd0";
    Connection connection_;
};

} // namespace

std::shared_ptr<QuietSwitch> makeKdeQuietSwitch(const std::string& busAddress) {
    return std::make_shared<KdeQuietSwitch>(busAddress);
}

std::shared_ptr<QuietSwitch> makeXfceQuietSwitch(const std::string& busAddress) {
    return std::make_shared<XfceQuietSwitch>(busAddress);
}

std::shared_ptr<QuietSwitch> makeDunstQuietSwitch(const std::string& busAddress) {
    return std::make_shared<DunstQuietSwitch>(busAddress);
}

// For "ubuntu:GNOME", the first piece runs from 0 to 6 and matches nothing; the second runs from 7
// to 12 and gives gnome. Case does not matter, and empty pieces match nothing.
SessionDesktop desktopFromCurrentDesktop(const char* value) {
    if (value == nullptr)
        return SessionDesktop::none;
    const std::string_view all(value);
    std::size_t start = 0;
    while (start <= all.size()) {
        // After the last colon find() gives npos, which min() turns into the text's length.
        const std::size_t end = std::min(all.find(':', start), all.size());
        // Takes an explicit length because a piece inside the list has no terminator of its own.
        // The conversion is ASCII only and does not depend on the locale.
        gchar* name = g_ascii_strdown(all.data() + start, static_cast<gssize>(end - start));
        const std::string_view lower(name);
        const SessionDesktop found = lower == "gnome"  ? SessionDesktop::gnome
                                     : lower == "kde"  ? SessionDesktop::kde
                                     : lower == "xfce" ? SessionDesktop::xfce
                                                       : SessionDesktop::none;
        // `lower` looks into this buffer, so it is freed only after the comparisons are done.
        g_free(name);
        if (found != SessionDesktop::none)
            return found;
        // Steps past the colon. After the last piece this is one more than the length (13 for
        // "ubuntu:GNOME"), which ends the loop.
        start = end + 1;
    }
    return SessionDesktop::none;
}

// The comparison is exact, including case: "plasma" would give none.
SessionDesktop desktopFromDaemon(std::string_view daemonName) {
    if (daemonName == "gnome-shell")
        return SessionDesktop::gnome;
    if (daemonName == "Plasma")
        return SessionDesktop::kde;
    if (daemonName == "Xfce Notify Daemon")
        return SessionDesktop::xfce;
    return SessionDesktop::none;
}

std::string notificationDaemonName(const std::string& busAddress) {
    const Connection connection(busAddress);
    Reply reply;
    // Only a daemon that already runs tells anything about the desktop; starting one
    // here would show its windows (or its errors) for nothing.
    call(reply, connection.bus, notificationsService, notificationsPath, notificationsService,
         "GetServerInformation", nullptr, "(ssss)", Start::never);
    if (!reply.ok())
        return {};
    // "&s" points into the reply without copying, and the null places skip the other three
    // strings. The returned std::string is made before `reply` releases that memory.
    const gchar* name = nullptr;
    g_variant_get(reply.value, "(&s&s&s&s)", &name, nullptr, nullptr, nullptr);
    return name != nullptr ? name : "";
}

// dunst is checked first because it can run under any desktop name: with XDG_CURRENT_DESKTOP set
// to "XFCE" and dunst running, the dunst switch is the one that has an effect. The result is null
// when neither the variable nor the daemon names a known desktop.
std::shared_ptr<QuietSwitch> desktopQuietSwitch() {
    const std::string daemon = notificationDaemonName();
    if (daemon == "dunst")
        return makeDunstQuietSwitch();
    SessionDesktop desktop = desktopFromCurrentDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
    // Reuses the name fetched above, so no second call is made.
    if (desktop == SessionDesktop::none)
        desktop = desktopFromDaemon(daemon);
    switch (desktop) {
    case SessionDesktop::gnome:
        return makeGnomeQuietSwitch();
    case SessionDesktop::kde:
        return makeKdeQuietSwitch();
    case SessionDesktop::xfce:
        return makeXfceQuietSwitch();
    case SessionDesktop::none:
        break;
    }
    return nullptr;
}

} // namespace platform
