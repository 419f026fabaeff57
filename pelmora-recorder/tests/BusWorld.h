// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The world of the recorder's bus tests: child processes with their own environment and
// logs, an application on the bus (libdbus), and a private session bus with a home and a
// runtime folder in which the real recorder and the fake notification service run.

#include "notification-core/BiomeReader.h"
#include "platform/UniqueFd.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"

#include <dbus/dbus.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Spawns a private session bus and programs that talk over it, and plays an application posting to
// it, so that a test can compare what was sent with what reached the disk. BusWorld starts the bus
// first, because the address it prints goes into the environment of later children and into each
// Client. Readiness comes as a line on fd 3, so a start blocks until the program reports or the
// time runs out. Failures show as a null pointer, an empty string or an empty list, which the
// caller has to check.
extern char** environ;

namespace bustest {

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// notify() puts this into the icon, summary, body, one action label and one hint, but not into the
// application name or desktop entry. Finding it in everythingWritten() therefore means that
// private content reached the disk.
inline const std::string marker = "PRIVATE-7f3a9c";

// Binary mode keeps the bytes of stream files unchanged. A file that can't be opened gives an
// empty string, just as an empty file does.
inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A child process with extra environment, its standard output and error in files and
// an optional readiness pipe on fd 3.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const fs::path& logs, bool readyPipe = false) {
        std::vector<std::string> environment;
        // An inherited variable is dropped when `env` names it too, so the child sees one value
        // per name: with HOME in `env`, the inherited "HOME=..." is skipped and the new one added
        // below.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('='))))
                environment.push_back(entry);
        }
        for (const auto& [name, value] : env)
            environment.push_back(name + "=" + value);
        // These arrays hold pointers into the strings of `argv` and `environment`, so both vectors
        // must be complete before the pointers are taken; a later push_back could move the
        // strings.
        std::vector<char*> args, envp;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        std::optional<platform::Pipe> ready;
        // Without its pipe the child isn't spawned at all: pid_ stays -1 and started() is false.
        if (readyPipe && !(ready = platform::makePipe()))
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // `logs` is a prefix for file names, not a folder: "/tmp/x/bus" and "dbus-daemon" give
        // "/tmp/x/bus.dbus-daemon.out". A second child with the same prefix and program truncates
        // the first one's logs, hence the separate tags in BusWorld.
        out_ = logs.string() + "." + fs::path(argv[0]).filename().string() + ".out";
        err_ = logs.string() + "." + fs::path(argv[0]).filename().string() + ".err";
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (readyPipe)
            posix_spawn_file_actions_adddup2(&actions, ready->write.get(), 3);
        // The program is looked up in PATH unless its name has a slash. Failure is reported by the
        // return value and leaves pid_ unspecified, so it's set back to -1.
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The read end alone outlives the constructor; `ready`, with the write end, is destroyed
        // on return.
        if (ready)
            readyFd_ = std::move(ready->read);
    }
    // Kills with SIGKILL, which also ends a child stopped by SIGSTOP, and then reaps it so that no
    // zombie stays. Once wait() has reaped the child its pid may belong to another process, so
    // exited_ prevents a second kill.
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The first line the child writes to fd 3, within `timeout`.
    std::string readyLine(std::chrono::milliseconds timeout = 10s) {
        return testsupport::readLine(readyFd_.get(), timeout).value_or("");
    }
    // Needs a child that started and hasn't been reaped: to kill(), a pid of -1 means every
    // process the caller may signal.
    void signal(int number) const { kill(pid_, number); }
    // The exit status, or -1 when it did not exit normally within `timeout`.
    int wait(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Set for an end by signal as well, since the child is reaped either way. Exit
                // code 3 returns 3; a child killed by SIGKILL returns -1.
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        // On timeout the child still runs and exited_ stays false, so the destructor will kill it.
        return -1;
    }
    std::string standardError() const { return readFile(err_); }
    std::string standardOutput() const { return readFile(out_); }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    platform::UniqueFd readyFd_;
    std::string out_, err_;
};

inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last check catches a condition that came true during the final sleep, and means that
    // it's tested even with a zero timeout.
    return condition();
}

// An application on the bus, through libdbus.
class Client {
public:
    // A private connection gives each Client its own unique name on the bus and may be closed by
    // its owner. Opening by address doesn't register with the bus, which has to happen before
    // other messages are sent. If either step fails, connection_ is null and ok() is false.
    explicit Client(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ && !dbus_bus_register(connection_, &error)) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
            connection_ = nullptr;
        }
        dbus_error_free(&error);
    }
    ~Client() { disconnect(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return connection_ != nullptr; }
    // Flushes first so that queued messages still go out; libdbus wants a private connection
    // closed before its last reference is dropped. The null check lets the destructor follow an
    // explicit call.
    void disconnect() {
        if (!connection_)
            return;
        dbus_connection_flush(connection_);
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }

    // Gives the unique name behind `name`, such as ":1.5", or an empty string when nobody owns it,
    // as the bus then answers with an error and send() returns null.
    std::string owner(const char* name) {
        DBusMessage* call =
            dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "GetNameOwner");
        dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* reply = send(call);
        const char* owner = "";
        if (reply)
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID);
        // `owner` points into the reply, so the text is copied before the reply is released.
        std::string result = owner;
        if (reply)
            dbus_message_unref(reply);
        return result;
    }

    // Notify with every field filled, the private ones with the marker. The id, or none
    // when the service answered with an error.
    std::optional<std::uint32_t>
    notify(const std::string& appName, const std::string& desktopEntry,
           const std::string& destination = "org.freedesktop.Notifications") {
        DBusMessage* call =
            dbus_message_new_method_call(destination.c_str(), "/org/freedesktop/Notifications",
                                         "org.freedesktop.Notifications", "Notify");
        DBusMessageIter it, array, entry, variant;
        // The arguments must be appended in the order of Notify's signature, susssasa{sv}i.
        dbus_message_iter_init_append(call, &it);
        const std::string icon = marker + "-icon", summary = marker + "-summary",
                          body = marker + "-body", action = marker + "-action";
        const char* s = appName.c_str();
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s);
        // Zero asks for a new notification instead of replacing one.
        const dbus_uint32_t replaces = 0;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &replaces);
        for (const auto* text : {&icon, &summary, &body}) {
            s = text->c_str();
            dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s);
        }
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &array);
        // Actions are pairs of key and label, so the marker is the label of the "reply" action.
        for (const char* a : {"default", "Open", "reply", action.c_str()})
            dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &a);
        dbus_message_iter_close_container(&it, &array);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &array);
        // Appends one dictionary entry of key and variant. `signature` must describe the same type
        // as `type`, and the inner container is closed before the outer one.
        auto hint = [&](const char* key, int type, const char* signature, const void* value) {
            dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
            dbus_message_iter_append_basic(&variant, type, value);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&array, &entry);
        };
        const std::string hintText = marker + "-hint";
        const char* privateHint = hintText.c_str();
        hint("x-private", DBUS_TYPE_STRING, "s", &privateHint);
        // An empty desktopEntry leaves the hint out altogether instead of sending an empty one.
        if (!desktopEntry.empty()) {
            const char* e = desktopEntry.c_str();
            hint("desktop-entry", DBUS_TYPE_STRING, "s", &e);
        }
        const dbus_int64_t pid = getpid();
        hint("sender-pid", DBUS_TYPE_INT64, "x", &pid);
        dbus_message_iter_close_container(&it, &array);
        // -1 leaves the expiry time to the service.
        const dbus_int32_t timeout = -1;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &timeout);

        DBusMessage* reply = send(call);
        if (!reply)
            return std::nullopt;
        // An id of 0 is still an answer, as the fake service gives to "fake:suppress", and differs
        // from nullopt.
        dbus_uint32_t id = 0;
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        dbus_message_unref(reply);
        return id;
    }

    // Asks the fake service to emit a signal, and waits until it has.
    void emit(const std::string& member, std::uint32_t id, const std::string& argument) {
        // Handled by the fake service alone, at the name and path of the real interface. It reads
        // `argument` as the action key for "ActionInvoked" and as a number for other members, as
        // in emit("NotificationClosed", 7, "2").
        DBusMessage* call = dbus_message_new_method_call("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.example.FakeNotifications", "Emit");
        const char* m = member.c_str();
        const char* a = argument.c_str();
        dbus_message_append_args(call, DBUS_TYPE_STRING, &m, DBUS_TYPE_UINT32, &id,
                                 DBUS_TYPE_STRING, &a, DBUS_TYPE_INVALID);
        if (DBusMessage* reply = send(call))
            dbus_message_unref(reply);
    }

    // A signal that looks like the service's, from this client.
    void lookAlike(std::uint32_t id, std::uint32_t reason) {
        // Path, interface and member match the service's signal, but the bus stamps this client's
        // unique name as the sender, which is what tells the two apart.
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "NotificationClosed");
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                 DBUS_TYPE_INVALID);
        dbus_connection_send(connection_, signal, nullptr);
        // A signal gets no reply to wait for, so the flush is what pushes it out before returning.
        dbus_connection_flush(connection_);
        dbus_message_unref(signal);
    }

private:
    // Takes over the reference to `call`; the caller must release the reply. Blocks for up to 5
    // seconds and returns null for an error answer as well as for a timeout, dropping the error
    // text.
    DBusMessage* send(DBusMessage* call) {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(connection_, call, 5000, &error);
        dbus_message_unref(call);
        dbus_error_free(&error);
        return reply;
    }

    DBusConnection* connection_ = nullptr;
};

// A private session bus, a private home and a runtime folder for the recorder.
class BusWorld {
public:
    // A session bus as configured by the system, or by `config` (a file's text) instead.
    explicit BusWorld(const std::string& config = {}) {
        // The descriptor has to be 3, where Child puts the write end of the readiness pipe.
        std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--print-address=3"};
        if (config.empty())
            argv.push_back("--session");
        else
            argv.push_back("--config-file=" + dir.write("bus.conf", config).string());
        bus_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{},
                                       dir.path() / "bus", true);
        // Waits for the bus to print its address; empty if it didn't start, which tests check
        // before going on.
        address = bus_->readyLine();
        fs::create_directories(home());
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
    }

    std::string home() const { return (dir.path() / "home").string(); }
    std::string runtime() const { return (dir.path() / "run").string(); }
    std::map<std::string, std::string> environment() const {
        // These replace inherited values, so the children use the private bus and folders and not
        // those of whoever runs the tests. XDG_DATA_HOME equals the default below HOME, the folder
        // that events() reads.
        return {{"DBUS_SESSION_BUS_ADDRESS", address},
                {"HOME", home()},
                {"XDG_DATA_HOME", home() + "/.local/share"},
                {"XDG_RUNTIME_DIR", runtime()}};
    }

    std::unique_ptr<Child> startFake(const std::string& mode, const std::string& tag) {
        auto fake = std::make_unique<Child>(
            std::vector<std::string>{FAKE_DAEMON, "--mode=" + mode, "--ready-fd=3"}, environment(),
            dir.path() / tag, true);
        // The fake writes "ready" after it has taken its bus name, so a non-null result can be
        // called at once. Otherwise the child is killed as `fake` goes out of scope.
        if (fake->readyLine() != "ready")
            return nullptr;
        return fake;
    }
    // The caller owns the recorder, and dropping the pointer kills it with SIGKILL; for an orderly
    // stop, send SIGTERM and wait() first.
    std::unique_ptr<Child> startRecorder(const std::string& tag = "recorder") {
        auto recorder = std::make_unique<Child>(std::vector<std::string>{RECORDER, "--ready-fd=3"},
                                                environment(), dir.path() / tag, true);
        if (recorder->readyLine() != "ready")
            return nullptr;
        return recorder;
    }

    // Reads the streams afresh on each call, so it can be polled while the recorder runs. A failed
    // read looks the same as no events.
    std::vector<NotificationRecord> events() const {
        const platform::LinuxFileAccess access;
        testsupport::ManualTime clock(std::chrono::system_clock::now());
        // The recorder, with only HOME set, writes below its default data folder.
        auto result = BiomeReader::fetchAllEvents({access, clock, home() + "/.local/share"});
        return result.ok() ? result.value().events : std::vector<NotificationRecord>();
    }

    // Every byte the recorder wrote into the home folder.
    std::string everythingWritten() const {
        // Contents are joined without names or separators and in no fixed order, which suits a
        // search for a text. The logs lie beside the home folder and aren't included.
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(home()))
            if (entry.is_regular_file())
                all += readFile(entry.path());
        return all;
    }

    // Kills the bus through Child's destructor. `address` keeps its value, and the other children
    // aren't stopped by this call.
    void stopBus() { bus_.reset(); }

    // Declared before bus_, so it's destroyed after it: the bus is dead before its folder goes.
    testsupport::TempDir dir{"recorder-bus"};
    std::string address;

private:
    std::unique_ptr<Child> bus_;
};

} // namespace bustest
