// SPDX-License-Identifier: GPL-3.0-or-later
// The real pelmora-recorder on a private session bus: a fake notification service (or
// dunst, when it is installed) answers, the test posts notifications and asks for the
// signals, and the streams the recorder wrote are read back.

#include "notification-core/BiomeReader.h"
#include "pelmora-recorder/StreamFiles.h"
#include "pelmora-recorder/tests/BusWorld.h"
#include "platform/UniqueFd.h"
#include "platform/linux/LinuxFileAccess.h"
#include "platform/linux/LinuxSessionPrograms.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/LockHolder.h"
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

using namespace bustest;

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

// The number after "进程 " in --status's first line, or 0.
int statusPid(const std::string& text) {
    const auto at = text.find("进程 ");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + std::string("进程 ").size());
}

// The fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session.
std::vector<std::string> statFields(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; fields.size() < 4 && rest >> f;)
        fields.push_back(f);
    return fields;
}

bool ended(int pid) {
    const auto fields = statFields(pid);
    // Reparented away from the test, it may linger as a zombie of whoever adopted it.
    return fields.empty() || fields[0] == "Z";
}

// Recording turned on and off from a terminal: --enable starts a recorder that is no
// child of the caller and writes the user's autostart entry, which a session runs at the
// next login; --disable stops the recorder and removes the entry; --status says which.
TEST_F(RecorderProcess, EnableStartsItDetachedAndForEveryLoginDisableUndoesBoth) {
    if (const auto missing = testsupport::requirePrograms({"gio", "desktop-file-validate"}))
        GTEST_SKIP() << *missing;
    BusWorld world;
    ASSERT_FALSE(world.address.empty());
    auto fake = world.startFake("broadcast", "fake");
    ASSERT_TRUE(fake);
    auto env = world.environment();
    env["XDG_CONFIG_HOME"] = world.home() + "/config";
    const fs::path entry = world.home() + "/config/autostart/pelmora-recorder.desktop";
    // Installed where the desktop entry format needs every kind of quoting. (Not "%":
    // GLib looks for the program before it expands "%%", and finds none.)
    const fs::path folder = world.dir.path() / "Pelmora 程序 $HOME \"q\" \\ `x`";
    fs::create_directories(folder);
    const fs::path program = folder / "pelmora-recorder";
    fs::copy_file(RECORDER, program);
    auto run = [&](const std::string& option, const std::string& tag) {
        auto child = std::make_unique<Child>(std::vector<std::string>{program.string(), option},
                                             env, world.dir.path() / tag);
        const int status = child->wait(20s);
        return std::pair{status, child->standardOutput() + child->standardError()};
    };

    auto [status, text] = run("--status", "status0");
    EXPECT_EQ(status, 6) << text;
    EXPECT_NE(text.find("通知记录器未运行"), std::string::npos) << text;
    EXPECT_NE(text.find("登录时自动启动：关"), std::string::npos) << text;

    std::tie(status, text) = run("--enable", "enable");
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("已开始记录通知"), std::string::npos) << text;
    std::tie(status, text) = run("--status", "status1");
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("登录时自动启动：开"), std::string::npos) << text;
    const int pid = statusPid(text);
    ASSERT_GT(pid, 1) << text;
    // Not a child of the caller, in a session of its own, its output thrown away.
    const auto fields = statFields(pid);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_NE(std::atoi(fields[1].c_str()), getpid());
    EXPECT_NE(std::atoi(fields[3].c_str()), getsid(0));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/2"), "/dev/null");
    const std::string written = readFile(entry);
    EXPECT_NE(written.find("\nExec=" + platform::desktopExecArgument(program.string()) + "\n"),
              std::string::npos)
        << written;
    Child validate({"desktop-file-validate", entry.string()}, env, world.dir.path() / "validate");
    EXPECT_EQ(validate.wait(), 0) << validate.standardOutput();

    Client app(world.address);
    ASSERT_TRUE(app.notify("First", "org.example.First"));
    ASSERT_TRUE(waitFor([&] { return world.events().size() == 1; }));
    // Once is enough: a second --enable starts no second recorder.
    std::tie(status, text) = run("--enable", "enable2");
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(statusPid(run("--status", "status2").second), pid);

    // Logging out ends the recorder; logging in runs the entry as the session does.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return ended(pid); }));
    EXPECT_EQ(run("--status", "status3").first, 6);
    Child login({"gio", "launch", entry.string()}, env, world.dir.path() / "login");
    EXPECT_EQ(login.wait(20s), 0) << login.standardError();
    int again = 0;
    ASSERT_TRUE(
        waitFor([&] { return (again = statusPid(run("--status", "status4").second)) > 1; }));
    EXPECT_NE(again, pid);
    ASSERT_TRUE(app.notify("Second", "org.example.Second"));
    ASSERT_TRUE(waitFor([&] { return world.events().size() == 2; }));

    std::tie(status, text) = run("--disable", "disable");
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("已停止记录通知"), std::string::npos) << text;
    EXPECT_TRUE(ended(again));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(run("--status", "status5").first, 6);
    // Nothing to stop is no failure.
    EXPECT_EQ(run("--disable", "disable2").first, 0);
    Child both({program.string(), "--enable", "--disable"}, env, world.dir.path() / "both");
    EXPECT_EQ(both.wait(), 2);
}

// --disable signals only a recorder that holds the session's lock: the pid in the lock
// file of a process that does not have the lock file open, whatever its program, is left
// alone (the test's own, another program's, init's), and so is nonsense.
TEST_F(RecorderProcess, DisableNeverSignalsAnotherProcess) {
    BusWorld world;
    const std::string lock = world.runtime() + "/pelmora-recorder.lock";
    testsupport::LockHolder holder(lock);
    ASSERT_TRUE(holder.locked());
    Child bystander({"sleep", "60"}, {}, world.dir.path() / "sleep");
    ASSERT_TRUE(bystander.started());
    for (const std::string& written : {std::to_string(getpid()), std::to_string(bystander.pid()),
                                       std::string("1"), std::string("0"), std::string("junk")}) {
        SCOPED_TRACE(written);
        std::ofstream(lock, std::ios::trunc) << written << "\n";
        Child disable({RECORDER, "--disable"}, world.environment(), world.dir.path() / "disable");
        EXPECT_EQ(disable.wait(20s), 1);
        EXPECT_NE(disable.standardError().find("无法停止正在运行的通知记录器"), std::string::npos)
            << disable.standardError();
    }
    // Even named as the very program that runs: it has not the lock file open.
    std::ofstream(lock, std::ios::trunc) << bystander.pid() << "\n";
    EXPECT_EQ(platform::lockHolderPid(lock, "sleep"), 0);
    EXPECT_EQ(platform::stopLockHolder(lock, "sleep", 1s), platform::LockHolderStop::notRunning);
    EXPECT_EQ(bystander.wait(200ms), -1) << "the bystander was stopped";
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
