// SPDX-License-Identifier: GPL-3.0-or-later
// The real pelmora-recorder on a private session bus: a fake notification service (or
// dunst, when it is installed) answers, the test posts notifications and asks for the
// signals, and the streams the recorder wrote are read back.

#include "notification-core/BiomeReader.h"
#include "pelmora-recorder/StreamFiles.h"
#include "pelmora-recorder/tests/BusWorld.h"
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
