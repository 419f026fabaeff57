// SPDX-License-Identifier: GPL-3.0-or-later
// A notification service for the recorder's bus tests. It owns
// org.freedesktop.Notifications, answers Notify with ids counted from 1, and emits the
// signals a test asks for through org.example.FakeNotifications.Emit(member, id,
// argument), either to the poster of the notification only (--mode=unicast, as dunst
// does) or to everyone (--mode=broadcast). Answers Notify with id 0 and an immediate
// NotificationClosed(0, 2) when the application is "fake:suppress", and with an error
// when it is "fake:error". With --reverse it holds the answers of Notify calls that
// arrive together (up to 64) and gives them last first, as a daemon that answers out of
// order would.

#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* control = "org.example.FakeNotifications";

struct Daemon {
    DBusConnection* connection = nullptr;
    bool unicast = false;
    dbus_uint32_t nextId = 1;
    std::map<dbus_uint32_t, std::string> posters;
    bool reverse = false;
    std::vector<DBusMessage*> held; // answers not yet sent (--reverse)
};

void emit(Daemon& d, const std::string& member, dbus_uint32_t id, const std::string& argument) {
    DBusMessage* signal = dbus_message_new_signal(path, service, member.c_str());
    if (member == "ActionInvoked") {
        const char* key = argument.c_str();
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key,
                                 DBUS_TYPE_INVALID);
    } else {
        const dbus_uint32_t reason = dbus_uint32_t(std::stoul(argument));
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                 DBUS_TYPE_INVALID);
    }
    if (d.unicast) {
        const auto poster = d.posters.find(id);
        if (poster != d.posters.end())
            dbus_message_set_destination(signal, poster->second.c_str());
    }
    dbus_connection_send(d.connection, signal, nullptr);
    dbus_message_unref(signal);
}

void reply(DBusConnection* connection, DBusMessage* answer) {
    dbus_connection_send(connection, answer, nullptr);
    dbus_message_unref(answer);
}

void sendHeld(Daemon& d) {
    for (auto answer = d.held.rbegin(); answer != d.held.rend(); ++answer)
        reply(d.connection, *answer);
    d.held.clear();
}

DBusHandlerResult handle(DBusConnection* connection, DBusMessage* m, void* data) {
    Daemon& d = *static_cast<Daemon*>(data);
    if (dbus_message_is_method_call(m, service, "Notify")) {
        DBusMessageIter it;
        dbus_message_iter_init(m, &it);
        const char* appName = "";
        dbus_message_iter_get_basic(&it, &appName);
        const std::string_view app = appName;
        if (app == "fake:error") {
            reply(connection, dbus_message_new_error(m, DBUS_ERROR_FAILED, "refused"));
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        const dbus_uint32_t id = app == "fake:suppress" ? 0 : d.nextId++;
        d.posters[id] = dbus_message_get_sender(m);
        DBusMessage* answer = dbus_message_new_method_return(m);
        dbus_message_append_args(answer, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        if (d.reverse) {
            d.held.push_back(answer);
            if (d.held.size() >= 64)
                sendHeld(d);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        reply(connection, answer);
        if (id == 0)
            emit(d, "NotificationClosed", 0, "2");
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_is_method_call(m, control, "Emit")) {
        const char* member = "";
        dbus_uint32_t id = 0;
        const char* argument = "";
        dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &member, DBUS_TYPE_UINT32, &id,
                              DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
        emit(d, member, id, argument);
        reply(connection, dbus_message_new_method_return(m));
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

} // namespace

int main(int argc, char** argv) {
    Daemon d;
    int readyFd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--mode=unicast")
            d.unicast = true;
        else if (arg == "--reverse")
            d.reverse = true;
        else if (arg.starts_with("--ready-fd="))
            readyFd = std::atoi(argv[i] + 11);
    }
    DBusError error;
    dbus_error_init(&error);
    d.connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!d.connection) {
        std::fprintf(stderr, "fake daemon: %s\n", error.message);
        return 1;
    }
    if (dbus_bus_request_name(d.connection, service, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "fake daemon: the name is taken\n");
        return 1;
    }
    dbus_connection_add_filter(d.connection, handle, &d, nullptr);
    if (readyFd >= 0) {
        [[maybe_unused]] const ssize_t n = write(readyFd, "ready\n", 6);
        close(readyFd);
    }
    // Held answers go out once the calls that came together are all read.
    while (dbus_connection_read_write_dispatch(d.connection, d.held.empty() ? -1 : 5))
        if (dbus_connection_get_dispatch_status(d.connection) == DBUS_DISPATCH_COMPLETE)
            sendHeld(d);
    return 0;
}
