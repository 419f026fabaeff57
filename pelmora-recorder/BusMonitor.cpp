// SPDX-License-Identifier: GPL-3.0-or-later
#include "pelmora-recorder/BusMonitor.h"

#include <dbus/dbus.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>

namespace pelmora {

namespace {

constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* notificationsInterface = "org.freedesktop.Notifications";
constexpr const char* gtkInterface = "org.gtk.Notifications";
constexpr int callTimeoutMs = 5000;

// Only what the recorder needs: the calls that post a notification, the answers and
// signals of the services, and changes of their owners.
constexpr std::array<const char*, 10> monitorRules = {
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
    "type='method_return',sender='org.freedesktop.Notifications'",
    "type='error',sender='org.freedesktop.Notifications'",
    "type='signal',sender='org.freedesktop.Notifications',interface='org.freedesktop."
    "Notifications'",
    "type='method_call',interface='org.gtk.Notifications',member='AddNotification'",
    "type='method_return',sender='org.gtk.Notifications'",
    "type='error',sender='org.gtk.Notifications'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.Notifications'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.gnome.Shell.Notifications'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.gtk.Notifications'",
};

constexpr std::array<std::string_view, 3> watchedNames = {
    busnames::notifications, busnames::shellNotifications, busnames::gtkNotifications};

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

struct ErrorHolder {
    DBusError error;
    ErrorHolder() { dbus_error_init(&error); }
    ~ErrorHolder() { dbus_error_free(&error); }
    std::string text() const { return error.message ? error.message : "未知错误"; }
};

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

Instant now() {
    return std::chrono::system_clock::now();
}

// The next string argument, or nothing when the argument is not one.
std::optional<std::string> nextString(DBusMessageIter& it) {
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char* value = nullptr;
    dbus_message_iter_get_basic(&it, &value);
    return text(value);
}

std::optional<std::int64_t> integerOf(DBusMessageIter& it) {
    DBusBasicValue value;
    switch (dbus_message_iter_get_arg_type(&it)) {
    case DBUS_TYPE_BYTE:
        dbus_message_iter_get_basic(&it, &value);
        return value.byt;
    case DBUS_TYPE_INT16:
        dbus_message_iter_get_basic(&it, &value);
        return value.i16;
    case DBUS_TYPE_UINT16:
        dbus_message_iter_get_basic(&it, &value);
        return value.u16;
    case DBUS_TYPE_INT32:
        dbus_message_iter_get_basic(&it, &value);
        return value.i32;
    case DBUS_TYPE_UINT32:
        dbus_message_iter_get_basic(&it, &value);
        return value.u32;
    case DBUS_TYPE_INT64:
        dbus_message_iter_get_basic(&it, &value);
        return value.i64;
    case DBUS_TYPE_UINT64:
        dbus_message_iter_get_basic(&it, &value);
        return value.u64 > std::uint64_t(INT64_MAX) ? std::nullopt
                                                    : std::optional<std::int64_t>(value.u64);
    default:
        return std::nullopt;
    }
}

// Notify(app_name s, replaces_id u, app_icon s, summary s, body s, actions as, hints a{sv},
// expire_timeout i): the application's name and two hints are read; the icon, summary,
// body, actions and the other hints are stepped over without being looked at.
NotifyCall parseNotify(DBusMessage* m) {
    NotifyCall call{now(),
                    text(dbus_message_get_sender(m)),
                    text(dbus_message_get_destination(m)),
                    dbus_message_get_serial(m),
                    {},
                    {},
                    {}};
    DBusMessageIter it;
    dbus_message_iter_init(m, &it);
    call.appName = nextString(it).value_or(std::string());
    for (int skip = 0; skip < 6; ++skip)
        dbus_message_iter_next(&it);
    DBusMessageIter hints;
    dbus_message_iter_recurse(&it, &hints);
    while (dbus_message_iter_get_arg_type(&hints) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&hints, &entry);
        const auto key = nextString(entry);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        if (key == "desktop-entry") {
            if (auto entryName = nextString(variant))
                call.desktopEntry = std::move(*entryName);
        } else if (key == "sender-pid") {
            call.senderPid = integerOf(variant);
        }
        dbus_message_iter_next(&hints);
    }
    return call;
}

void handOver(Recorder& recorder, DBusMessage* m) {
    const char* interface = dbus_message_get_interface(m);
    const char* member = dbus_message_get_member(m);
    switch (dbus_message_get_type(m)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL:
        if (dbus_message_is_method_call(m, notificationsInterface, "Notify") &&
            dbus_message_has_signature(m, "susssasa{sv}i")) {
            recorder.handle(parseNotify(m));
        } else if (dbus_message_is_method_call(m, gtkInterface, "AddNotification") &&
                   dbus_message_has_signature(m, "ssa{sv}")) {
            DBusMessageIter it;
            dbus_message_iter_init(m, &it);
            recorder.handle(AddNotificationCall{
                now(), text(dbus_message_get_sender(m)), text(dbus_message_get_destination(m)),
                dbus_message_get_serial(m), nextString(it).value_or(std::string())});
        }
        break;
    case DBUS_MESSAGE_TYPE_METHOD_RETURN: {
        MethodReturn reply{now(), text(dbus_message_get_sender(m)),
                           text(dbus_message_get_destination(m)), dbus_message_get_reply_serial(m),
                           std::nullopt};
        if (dbus_message_has_signature(m, "u")) {
            DBusMessageIter it;
            dbus_message_iter_init(m, &it);
            dbus_uint32_t id = 0;
            dbus_message_iter_get_basic(&it, &id);
            reply.id = id;
        }
        recorder.handle(reply);
        break;
    }
    case DBUS_MESSAGE_TYPE_ERROR:
        recorder.handle(ErrorReply{now(), text(dbus_message_get_sender(m)),
                                   text(dbus_message_get_destination(m)),
                                   dbus_message_get_reply_serial(m)});
        break;
    case DBUS_MESSAGE_TYPE_SIGNAL:
        if (interface && std::strcmp(interface, notificationsInterface) == 0 && member) {
            ServiceSignal signal{now(),  text(dbus_message_get_sender(m)),
                                 member, text(dbus_message_get_signature(m)),
                                 0,      0,
                                 {}};
            DBusMessageIter it;
            dbus_message_iter_init(m, &it);
            if (signal.signature == "uu" || signal.signature == "us") {
                dbus_message_iter_get_basic(&it, &signal.id);
                dbus_message_iter_next(&it);
                if (signal.signature == "uu")
                    dbus_message_iter_get_basic(&it, &signal.reason);
                else
                    signal.actionKey = nextString(it).value_or(std::string());
            }
            recorder.handle(signal);
        } else if (dbus_message_is_signal(m, busName, "NameOwnerChanged") &&
                   dbus_message_has_signature(m, "sss")) {
            NameOwnerChanged change{now(), text(dbus_message_get_sender(m)), {}, {}, {}};
            DBusMessageIter it;
            dbus_message_iter_init(m, &it);
            change.name = nextString(it).value_or(std::string());
            dbus_message_iter_next(&it);
            change.oldOwner = nextString(it).value_or(std::string());
            dbus_message_iter_next(&it);
            change.newOwner = nextString(it).value_or(std::string());
            recorder.handle(change);
        }
        break;
    default:
        break;
    }
}

DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data) {
    handOver(*static_cast<Recorder*>(data), message);
    // Handled, whatever it was: an unhandled call would make libdbus send an error
    // reply, and a monitor that sends is thrown off the bus.
    return DBUS_HANDLER_RESULT_HANDLED;
}

void closeConnection(DBusConnection* connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

} // namespace

BusMonitor::BusMonitor(Recorder& recorder) : recorder_(recorder) {}

BusMonitor::~BusMonitor() {
    if (monitor_)
        closeConnection(monitor_);
}

BusMonitor::Outcome BusMonitor::start() {
    ErrorHolder error;
    monitor_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error.error);
    if (!monitor_) {
        error_ = "无法连接会话总线：" + error.text();
        return Outcome::noBus;
    }
    dbus_connection_set_exit_on_disconnect(monitor_, FALSE);

    Message call(dbus_message_new_method_call(busName, busPath, "org.freedesktop.DBus.Monitoring",
                                              "BecomeMonitor"));
    DBusMessageIter args, rules;
    dbus_message_iter_init_append(call.get(), &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &rules);
    for (const char* rule : monitorRules)
        dbus_message_iter_append_basic(&rules, DBUS_TYPE_STRING, &rule);
    dbus_message_iter_close_container(&args, &rules);
    const dbus_uint32_t flags = 0;
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags);
    Message reply(dbus_connection_send_with_reply_and_block(monitor_, call.get(), callTimeoutMs,
                                                            &error.error));
    if (!reply) {
        error_ = "会话总线不允许监视通知：" + error.text();
        return Outcome::refused;
    }
    // Asked after becoming a monitor, so that no change of owner falls in between.
    askOwners();
    dbus_connection_add_filter(monitor_, filter, &recorder_, nullptr);
    return Outcome::monitoring;
}

void BusMonitor::askOwners() {
    ErrorHolder error;
    DBusConnection* questions = dbus_bus_get_private(DBUS_BUS_SESSION, &error.error);
    if (!questions)
        return; // the owners are then learnt from their changes
    dbus_connection_set_exit_on_disconnect(questions, FALSE);
    for (auto name : watchedNames) {
        const std::string nameText(name);
        const char* nameArg = nameText.c_str();
        Message call(dbus_message_new_method_call(busName, busPath, busName, "GetNameOwner"));
        dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &nameArg, DBUS_TYPE_INVALID);
        ErrorHolder callError;
        Message reply(dbus_connection_send_with_reply_and_block(questions, call.get(),
                                                                callTimeoutMs, &callError.error));
        const char* owner = nullptr;
        if (reply && dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner,
                                           DBUS_TYPE_INVALID))
            recorder_.setOwner(name, text(owner));
    }
    closeConnection(questions);
}

bool BusMonitor::runFor(int timeoutMs) {
    return dbus_connection_read_write_dispatch(monitor_, timeoutMs);
}

void BusMonitor::drain() {
    int fd = -1;
    dbus_connection_get_unix_fd(monitor_, &fd);
    // The bus may still hold messages for the monitor that did not fit into the socket
    // (a burst of thousands): read until it has been quiet for a moment, not merely until
    // the socket is empty. Bounded, so that a flood cannot hold the exit back for long.
    constexpr int quietMs = 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        while (dbus_connection_get_dispatch_status(monitor_) == DBUS_DISPATCH_DATA_REMAINS)
            dbus_connection_dispatch(monitor_);
        pollfd readable{fd, POLLIN, 0};
        if (fd < 0 || poll(&readable, 1, quietMs) <= 0 || !(readable.revents & POLLIN))
            return;
        dbus_connection_read_write(monitor_, 0);
    }
}

} // namespace pelmora
