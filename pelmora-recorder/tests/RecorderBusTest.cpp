// The real pelmora-recorder on a private session bus: a fake notification service (or
// dunst, when it is installed) answers, the test posts notifications and asks for the
// signals, and the streams the recorder wrote are read back.

#include "notification-core/BiomeReader.h"
#include "pelmora-recorder/StreamFiles.h"
#include "platform/UniqueFd.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/TempDir.h"
#include "testsupport/XvfbSession.h"

#include <boost/json.hpp>
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string marker = "PRIVATE-7f3a9c";

std::string readFile(const fs::path& p) {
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
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('='))))
                environment.push_back(entry);
        }
        for (const auto& [name, value] : env)
            environment.push_back(name + "=" + value);
        std::vector<char*> args, envp;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        std::optional<platform::Pipe> ready;
        if (readyPipe && !(ready = platform::makePipe()))
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        out_ = logs.string() + "." + fs::path(argv[0]).filename().string() + ".out";
        err_ = logs.string() + "." + fs::path(argv[0]).filename().string() + ".err";
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (readyPipe)
            posix_spawn_file_actions_adddup2(&actions, ready->write.get(), 3);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (ready)
            readyFd_ = std::move(ready->read);
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // The first line the child writes to fd 3, within `timeout`.
    std::string readyLine(std::chrono::milliseconds timeout = 10s) {
        return testsupport::readLine(readyFd_.get(), timeout).value_or("");
    }
    void signal(int number) const { kill(pid_, number); }
    // The exit status, or -1 when it did not exit normally within `timeout`.
    int wait(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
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

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// An application on the bus, through libdbus.
class Client {
public:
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
    void disconnect() {
        if (!connection_)
            return;
        dbus_connection_flush(connection_);
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }

    std::string owner(const char* name) {
        DBusMessage* call =
            dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "GetNameOwner");
        dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* reply = send(call);
        const char* owner = "";
        if (reply)
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID);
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
        dbus_message_iter_init_append(call, &it);
        const std::string icon = marker + "-icon", summary = marker + "-summary",
                          body = marker + "-body", action = marker + "-action";
        const char* s = appName.c_str();
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s);
        const dbus_uint32_t replaces = 0;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &replaces);
        for (const auto* text : {&icon, &summary, &body}) {
            s = text->c_str();
            dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s);
        }
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &array);
        for (const char* a : {"default", "Open", "reply", action.c_str()})
            dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &a);
        dbus_message_iter_close_container(&it, &array);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &array);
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
        if (!desktopEntry.empty()) {
            const char* e = desktopEntry.c_str();
            hint("desktop-entry", DBUS_TYPE_STRING, "s", &e);
        }
        const dbus_int64_t pid = getpid();
        hint("sender-pid", DBUS_TYPE_INT64, "x", &pid);
        dbus_message_iter_close_container(&it, &array);
        const dbus_int32_t timeout = -1;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &timeout);

        DBusMessage* reply = send(call);
        if (!reply)
            return std::nullopt;
        dbus_uint32_t id = 0;
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        dbus_message_unref(reply);
        return id;
    }

    // Asks the fake service to emit a signal, and waits until it has.
    void emit(const std::string& member, std::uint32_t id, const std::string& argument) {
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
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "NotificationClosed");
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                 DBUS_TYPE_INVALID);
        dbus_connection_send(connection_, signal, nullptr);
        dbus_connection_flush(connection_);
        dbus_message_unref(signal);
    }

private:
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
        std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--print-address=3"};
        if (config.empty())
            argv.push_back("--session");
        else
            argv.push_back("--config-file=" + dir.write("bus.conf", config).string());
        bus_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{},
                                       dir.path() / "bus", true);
        address = bus_->readyLine();
        fs::create_directories(home());
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
    }

    std::string home() const { return (dir.path() / "home").string(); }
    std::string runtime() const { return (dir.path() / "run").string(); }
    std::map<std::string, std::string> environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address},
                {"HOME", home()},
                {"XDG_RUNTIME_DIR", runtime()}};
    }

    std::unique_ptr<Child> startFake(const std::string& mode, const std::string& tag) {
        auto fake = std::make_unique<Child>(
            std::vector<std::string>{FAKE_DAEMON, "--mode=" + mode, "--ready-fd=3"}, environment(),
            dir.path() / tag, true);
        if (fake->readyLine() != "ready")
            return nullptr;
        return fake;
    }
    std::unique_ptr<Child> startRecorder(const std::string& tag = "recorder") {
        auto recorder = std::make_unique<Child>(std::vector<std::string>{RECORDER, "--ready-fd=3"},
                                                environment(), dir.path() / tag, true);
        if (recorder->readyLine() != "ready")
            return nullptr;
        return recorder;
    }

    std::vector<NotificationRecord> events() const {
        const platform::LinuxFileAccess access;
        testsupport::ManualTime clock(std::chrono::system_clock::now());
        auto result = BiomeReader::fetchAllEvents({access, clock, home()});
        return result.ok() ? result.value().events : std::vector<NotificationRecord>();
    }

    // Every byte the recorder wrote into the home folder.
    std::string everythingWritten() const {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(home()))
            if (entry.is_regular_file())
                all += readFile(entry.path());
        return all;
    }

    void stopBus() { bus_.reset(); }

    testsupport::TempDir dir{"recorder-bus"};
    std::string address;

private:
    std::unique_ptr<Child> bus_;
};

std::vector<std::pair<std::string, std::uint64_t>>
summary(const std::vector<NotificationRecord>& events) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& e : events)
        out.emplace_back(e.bundleID, e.kind.isInteraction() ? e.kind.actionCode : 0);
    return out;
}

bool hasInteraction(const std::vector<NotificationRecord>& events, const std::string& key) {
    for (const auto& e : events)
        if (e.kind.isInteraction() && e.bundleID == key)
            return true;
    return false;
}

struct ModeCase {
    std::string name;
};
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

// Every test here runs its own session bus.
template <class Base> class OnAPrivateBus : public Base {
protected:
    void SetUp() override {
        if (const auto missing = testsupport::requirePrograms({"dbus-daemon"}))
            GTEST_SKIP() << *missing;
    }
};

class RecorderOnABus : public OnAPrivateBus<testing::TestWithParam<ModeCase>> {};
class RecorderProcess : public OnAPrivateBus<testing::Test> {};

TEST_P(RecorderOnABus, RecordsDeliveriesAndGesturesAndNothingPrivate) {
    BusWorld world;
    ASSERT_FALSE(world.address.empty()) << "dbus-daemon did not start";
    auto fake = world.startFake(GetParam().name, "fake");
    ASSERT_TRUE(fake);
    auto recorder = world.startRecorder();
    ASSERT_TRUE(recorder);

    Client app(world.address);
    ASSERT_TRUE(app.ok());
    const auto mail = app.notify("Mail Client", "org.example.Mail.desktop");
    const auto firefox = app.notify("firefox-esr", "");
    // libnotify sends to the service's unique name.
    const auto chat = app.notify("Chat", "", app.owner("org.freedesktop.Notifications"));
    ASSERT_TRUE(mail && firefox && chat);
    EXPECT_FALSE(app.notify("fake:error", ""));
    EXPECT_EQ(app.notify("fake:suppress", ""), 0u);

    app.emit("ActionInvoked", *mail, "default");
    app.emit("NotificationClosed", *mail, "2"); // the close that the click caused
    app.lookAlike(*firefox, 2);
    app.emit("NotificationClosed", *firefox, "1");
    app.emit("ActionInvoked", *chat, "reply");
    {
        // The poster is gone before the user acts: a monitor still sees the signal.
        Client gone(world.address);
        const auto id = gone.notify("Gone", "org.example.Gone");
        ASSERT_TRUE(id);
        gone.disconnect();
        app.emit("ActionInvoked", *id, "default");
    }
    const auto last = app.notify("Last", "org.example.Last");
    ASSERT_TRUE(last);
    app.emit("NotificationClosed", *last, "2");

    ASSERT_TRUE(waitFor([&] { return hasInteraction(world.events(), "org.example.Last"); }))
        << recorder->standardError();
    recorder->signal(SIGTERM);
    EXPECT_EQ(recorder->wait(), 0);

    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"org.example.Mail", 0}, {"firefox-esr", 0},      {"Chat", 0},
        {"fake:suppress", 0},    {"org.example.Mail", 1}, {"Chat", 3},
        {"org.example.Gone", 0}, {"org.example.Gone", 1}, {"org.example.Last", 0},
        {"org.example.Last", 2}};
    auto got = summary(world.events());
    // Events of the same second keep the reader's order (deliveries first): compare as sets
    // of the per-application sequences.
    std::sort(got.begin(), got.end());
    auto want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    const std::string written = world.everythingWritten();
    EXPECT_NE(written.find("org.example.Mail"), std::string::npos); // the files are there
    EXPECT_EQ(written.find(marker), std::string::npos);
    EXPECT_EQ(recorder->standardError().find(marker), std::string::npos);
    EXPECT_EQ(recorder->standardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(SignalsGo, RecorderOnABus,
                         testing::Values(ModeCase{"unicast"}, ModeCase{"broadcast"}),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             return info.param.name;
                         });

TEST_F(RecorderProcess, IdsRestartWhenTheServiceRestarts) {
    BusWorld world;
    ASSERT_FALSE(world.address.empty());
    auto fake = world.startFake("broadcast", "fake1");
    ASSERT_TRUE(fake);
    auto recorder = world.startRecorder();
    ASSERT_TRUE(recorder);
    Client app(world.address);
    EXPECT_EQ(app.notify("Old", "org.example.Old"), 1u);
    fake.reset();
    ASSERT_TRUE(waitFor([&] { return app.owner("org.freedesktop.Notifications").empty(); }));
    fake = world.startFake("broadcast", "fake2");
    ASSERT_TRUE(fake);
    EXPECT_EQ(app.notify("New", "org.example.New"), 1u);
    app.emit("ActionInvoked", 1, "default");

    ASSERT_TRUE(waitFor([&] { return hasInteraction(world.events(), "org.example.New"); }));
    recorder->signal(SIGINT);
    EXPECT_EQ(recorder->wait(), 0);
    const auto events = world.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].notificationUUID, events[1].notificationUUID);
    EXPECT_NE(events[0].notificationUUID, events[1].notificationUUID);
}

TEST_F(RecorderProcess, AStopWritesWhatWaits) {
    BusWorld world;
    ASSERT_FALSE(world.address.empty());
    auto fake = world.startFake("broadcast", "fake");
    ASSERT_TRUE(fake);
    auto recorder = world.startRecorder();
    ASSERT_TRUE(recorder);
    Client app(world.address);
    // The first is written at once; the others wait for the next second's write.
    for (const char* name : {"org.example.A", "org.example.B", "org.example.C"})
        ASSERT_TRUE(app.notify(name, name));
    std::this_thread::sleep_for(300ms);
    recorder->signal(SIGTERM);
    EXPECT_EQ(recorder->wait(), 0);
    EXPECT_EQ(world.events().size(), 3u);
}

TEST_F(RecorderProcess, OneRecorderPerSessionAndDistinctExitStatuses) {
    BusWorld world;
    ASSERT_FALSE(world.address.empty());
    auto first = world.startRecorder("first");
    ASSERT_TRUE(first);
    Child second({RECORDER}, world.environment(), world.dir.path() / "second");
    EXPECT_EQ(second.wait(), 3);
    EXPECT_NE(second.standardError().find("已有另一个记录器在运行"), std::string::npos);

    Child bad({RECORDER, "--retention-days=0"}, world.environment(), world.dir.path() / "bad");
    EXPECT_EQ(bad.wait(), 2);
    Child help({RECORDER, "--help"}, world.environment(), world.dir.path() / "help");
    EXPECT_EQ(help.wait(), 0);
    for (const char* status : {"  3  本会话中已有另一个记录器在运行",
                               "  4  会话总线不允许它监视通知", "  5  与会话总线的连接已断开"})
        EXPECT_NE(help.standardOutput().find(status), std::string::npos) << status;

    auto noBus = world.environment();
    noBus["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + world.dir.str() + "/no-bus";
    noBus["XDG_RUNTIME_DIR"] = world.dir.str();
    Child nowhere({RECORDER}, noBus, world.dir.path() / "nowhere");
    EXPECT_EQ(nowhere.wait(), 1);
    EXPECT_NE(nowhere.standardError().find("无法连接会话总线"), std::string::npos);
}

TEST_F(RecorderProcess, ALostBusEndsItWithItsOwnStatus) {
    BusWorld world;
    ASSERT_FALSE(world.address.empty());
    auto recorder = world.startRecorder();
    ASSERT_TRUE(recorder);
    world.stopBus();
    EXPECT_EQ(recorder->wait(), 5);
    EXPECT_NE(recorder->standardError().find("与会话总线的连接已断开"), std::string::npos);
}

TEST_F(RecorderProcess, ARefusedMonitorEndsItWithItsOwnStatus) {
    BusWorld world(
        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
</busconfig>
)");
    ASSERT_FALSE(world.address.empty());
    Child recorder({RECORDER}, world.environment(), world.dir.path() / "refused");
    EXPECT_EQ(recorder.wait(), 4);
    const std::string error = recorder.standardError();
    EXPECT_NE(error.find("会话总线不允许监视通知"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// --- With a real notification daemon ---

TEST(RecorderWithDunst, RecordsWhatNotifySendPostsAndPelmoraShowsIt) {
    std::vector<std::string> programs = testsupport::XvfbSession::programs({});
    programs.insert(programs.end(), {"dbus-daemon", "dunst", "dunstctl", "notify-send"});
    if (const auto missing = testsupport::requirePrograms(programs))
        GTEST_SKIP() << *missing;
    testsupport::XvfbSession display({});
    ASSERT_TRUE(display.ok()) << "no X display for dunst: " << display.error();
    BusWorld world;
    ASSERT_FALSE(world.address.empty());
    auto env = world.environment();
    env["DISPLAY"] = display.display();
    Child dunst({"dunst"}, env, world.dir.path() / "dunst");
    Client app(world.address);
    ASSERT_TRUE(waitFor([&] { return !app.owner("org.freedesktop.Notifications").empty(); }))
        << dunst.standardError();
    auto recorder = world.startRecorder();
    ASSERT_TRUE(recorder);

    Child send({"notify-send", "-a", "Smoke Test", "-h",
                "string:desktop-entry:org.example.Smoke.desktop", marker + "-summary",
                marker + "-body"},
               env, world.dir.path() / "notify-send");
    EXPECT_EQ(send.wait(), 0) << send.standardError();
    ASSERT_TRUE(waitFor([&] { return !world.events().empty(); })) << recorder->standardError();
    // dunst tells only the poster, which has exited by now: the monitor still sees it.
    Child close({"dunstctl", "close"}, env, world.dir.path() / "dunstctl");
    EXPECT_EQ(close.wait(), 0) << close.standardError();
    ASSERT_TRUE(waitFor([&] { return hasInteraction(world.events(), "org.example.Smoke"); }))
        << recorder->standardError();
    recorder->signal(SIGTERM);
    EXPECT_EQ(recorder->wait(), 0);

    Child dump({PELMORA, "--dump-json"}, env, world.dir.path() / "dump");
    ASSERT_EQ(dump.wait(), 0) << dump.standardError();
    const auto json = boost::json::parse(dump.standardOutput());
    ASSERT_EQ(json.at("count").as_int64(), 2);
    const auto& delivery = json.at("records").at(0);
    EXPECT_EQ(delivery.at("bundleID").as_string(), "org.example.Smoke");
    EXPECT_EQ(delivery.at("agent").as_string(), "Smoke Test");
    const auto& dismissal = json.at("records").at(1);
    EXPECT_EQ(dismissal.at("bundleID").as_string(), "org.example.Smoke");
    EXPECT_EQ(dismissal.at("kind").at("interacted").at("actionCode").as_int64(), 2);
    EXPECT_EQ(world.everythingWritten().find(marker), std::string::npos);
}

} // namespace
