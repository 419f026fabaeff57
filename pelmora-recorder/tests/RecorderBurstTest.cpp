// SPDX-License-Identifier: GPL-3.0-or-later
// Bursts and kills, with the real recorder on a private bus.
//  - A burst of 20,000 notifications with up to 2,000 calls awaiting their answer is
//    recorded whole: every notification the service acknowledged with an id is in the
//    streams, and no other. Against a service that answers at once, one that answers
//    out of order, and dunst when it is installed; and with the recorder stopped
//    (SIGSTOP) for the whole burst, the slowest reader a monitor can be: the bus must
//    keep everything for it until it reads again.
//  - The recorder killed (SIGKILL) at a random moment of a burst leaves streams that read
//    back, the same through the stream reader and the reference reader, and the next
//    recorder continues them: nothing read after the kill is lost, and every file it
//    finds is whole again (header, whole records, tail).

#include "notification-core/SegmentWriter.h"
#include "notification-core/tests/SameRecords.h"
#include "pelmora-recorder/tests/BusWorld.h"
#include "testsupport/CrashRuns.h"
#include "testsupport/XvfbSession.h"
#include "testsupport/reference/ReferenceReader.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using namespace bustest;

// Posts notifications named prefix + n for n in [first, first + count) from one
// connection, keeping at most `inFlight` calls awaiting their answer; the names that
// were answered with an id.
std::set<std::string> postBurst(const std::string& address, const std::string& prefix, int first,
                                int count, int inFlight) {
    std::set<std::string> acknowledged;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    if (!c || !dbus_bus_register(c, &error)) {
        dbus_error_free(&error);
        return acknowledged;
    }
    std::map<dbus_uint32_t, std::string> waiting; // serial → name
    int next = first;
    const int end = first + count;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while ((next < end || !waiting.empty()) && std::chrono::steady_clock::now() < deadline) {
        while (next < end && int(waiting.size()) < inFlight) {
            const std::string name = prefix + std::to_string(next++);
            DBusMessage* call = dbus_message_new_method_call(
                "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "org.freedesktop.Notifications", "Notify");
            DBusMessageIter it, array;
            dbus_message_iter_init_append(call, &it);
            const char* app = name.c_str();
            const char* empty = "";
            const char* summary = "burst";
            const dbus_uint32_t replaces = 0;
            const dbus_int32_t timeout = 1000;
            dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &app);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &replaces);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &empty);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &summary);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &empty);
            dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &array);
            dbus_message_iter_close_container(&it, &array);
            dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &array);
            dbus_message_iter_close_container(&it, &array);
            dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &timeout);
            dbus_uint32_t serial = 0;
            dbus_connection_send(c, call, &serial);
            dbus_message_unref(call);
            waiting[serial] = name;
        }
        dbus_connection_read_write(c, 100);
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            const auto found = waiting.find(dbus_message_get_reply_serial(m));
            if (found != waiting.end()) {
                dbus_uint32_t id = 0;
                if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
                    dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID))
                    acknowledged.insert(found->second);
                waiting.erase(found);
            }
            dbus_message_unref(m);
        }
    }
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return acknowledged;
}

std::set<std::string> deliveredKeys(const std::vector<NotificationRecord>& events,
                                    std::size_t* deliveries = nullptr) {
    std::set<std::string> keys;
    std::size_t count = 0;
    for (const auto& e : events)
        if (!e.kind.isInteraction()) {
            keys.insert(e.bundleID);
            ++count;
        }
    if (deliveries)
        *deliveries = count;
    return keys;
}

struct BurstCase {
    const char* name;
    std::vector<std::string> service; // empty: dunst
    bool recorderPaused = false;
};

void PrintTo(const BurstCase& c, std::ostream* os) {
    *os << c.name;
}

class RecorderBurst : public testing::TestWithParam<BurstCase> {};

// Each stream file's contents, by name.
std::map<std::string, std::string> streamFiles(const BusWorld& world) {
    std::map<std::string, std::string> files;
    const fs::path root = fs::path(world.home()) / ".local/share";
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
    return files;
}

TEST_P(RecorderBurst, EveryAcknowledgedNotificationIsRecordedAndNoOther) {
    const BurstCase& c = GetParam();
    std::optional<testsupport::XvfbSession> display;
    if (c.service.empty()) {
        if (system("command -v dunst >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "dunst is not installed (package dunst)";
        display.emplace(testsupport::XvfbSession::Options{});
        if (!display->ok())
            GTEST_SKIP() << "no X display for dunst: " << display->error();
    }
    BusWorld world;
    ASSERT_FALSE(world.address.empty());
    auto env = world.environment();
    if (display)
        env["DISPLAY"] = display->display();
    Child service(c.service.empty() ? std::vector<std::string>{"dunst"} : c.service, env,
                  world.dir.path() / "service");
    Client app(world.address);
    ASSERT_TRUE(waitFor([&] { return !app.owner("org.freedesktop.Notifications").empty(); }))
        << service.standardError();
    auto recorder = world.startRecorder();
    ASSERT_TRUE(recorder);

    // dunst shows each one and answers some 30 a second here: fewer for it, to keep the
    // test within a minute.
    const int total = c.service.empty() ? 1'000 : 20'000;
    if (c.recorderPaused)
        recorder->signal(SIGSTOP);
    const auto acknowledged =
        postBurst(world.address, "burst-", 0, total, c.service.empty() ? 200 : 2'000);
    EXPECT_EQ(acknowledged.size(), std::size_t(total)) << "the service answered fewer";
    if (c.recorderPaused) {
        recorder->signal(SIGCONT);
        // What the bus kept is read as the recorder catches up, not by its stop, whose
        // reading is bounded in time.
        std::size_t caughtUp = 0;
        waitFor(
            [&] {
                deliveredKeys(world.events(), &caughtUp);
                return caughtUp >= acknowledged.size();
            },
            120s);
    }
    // Stopped at once: the stop reads what the bus still holds for the monitor.
    recorder->signal(SIGTERM);
    EXPECT_EQ(recorder->wait(30s), 0) << recorder->standardError();
    std::size_t deliveries = 0;
    const auto keys = deliveredKeys(world.events(), &deliveries);
    EXPECT_EQ(deliveries, acknowledged.size()) << recorder->standardError();
    EXPECT_TRUE(keys == acknowledged)
        << keys.size() << " recorded, " << acknowledged.size() << " acknowledged";
    // Nothing had to be dropped, so nothing was said about it.
    EXPECT_EQ(recorder->standardError().find("await their reply"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Services, RecorderBurst,
                         testing::Values(BurstCase{"answersAtOnce", {FAKE_DAEMON}},
                                         BurstCase{"answersOutOfOrder", {FAKE_DAEMON, "--reverse"}},
                                         BurstCase{"recorderPaused", {FAKE_DAEMON}, true},
                                         BurstCase{"dunst", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderKilled, MidBurstItsStreamsReadBackAndTheNextRecorderContinues) {
    BusWorld world;
    ASSERT_FALSE(world.address.empty());
    Child service({FAKE_DAEMON}, world.environment(), world.dir.path() / "service");
    Client app(world.address);
    ASSERT_TRUE(waitFor([&] { return !app.owner("org.freedesktop.Notifications").empty(); }));

    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    std::set<std::string> acknowledged;
    std::set<std::string> before; // what the streams held after the previous kill
    const int runs = testsupport::crashRuns(3, 30);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " of seed " + std::to_string(seed));
        auto recorder = world.startRecorder("recorder" + std::to_string(run));
        ASSERT_TRUE(recorder);
        const auto delay =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(random));
        std::thread killer([&] {
            std::this_thread::sleep_for(delay);
            recorder->signal(SIGKILL);
        });
        const auto sent =
            postBurst(world.address, "run" + std::to_string(run) + "-", 0, 3'000, 500);
        killer.join();
        acknowledged.insert(sent.begin(), sent.end());
        recorder->wait();

        for (const auto& [name, bytes] : streamFiles(world)) {
            EXPECT_TRUE(testworld::sameRecords(BiomeReader::parseSegment(bytes),
                                               reference::parseSegment(bytes)))
                << name << " reads otherwise through the reference reader";
        }
        const auto events = world.events();
        std::size_t deliveries = 0;
        const auto keys = deliveredKeys(events, &deliveries);
        EXPECT_EQ(deliveries, keys.size()) << "a delivery read twice";
        // Everything read after the previous kill is still there, and nothing else appears
        // but what the service acknowledged.
        for (const auto& key : before)
            EXPECT_TRUE(keys.count(key)) << key << " was read before and is gone";
        for (const auto& key : keys)
            EXPECT_TRUE(acknowledged.count(key)) << key << " was never acknowledged";
        before = keys;
        if (testing::Test::HasFailure())
            break;
    }
    // The next recorder after the last kill records as ever.
    auto recorder = world.startRecorder("after");
    ASSERT_TRUE(recorder);
    const auto last = postBurst(world.address, "after-", 0, 100, 100);
    recorder->signal(SIGTERM);
    EXPECT_EQ(recorder->wait(), 0);
    const auto keys = deliveredKeys(world.events());
    for (const auto& key : last)
        EXPECT_TRUE(keys.count(key)) << key;
    for (const auto& key : before)
        EXPECT_TRUE(keys.count(key)) << key;
    for (const auto& [name, bytes] : streamFiles(world)) {
        EXPECT_EQ(SegmentWriter::wholeRecordsEnd(bytes) + SegmentWriter::tailSize, bytes.size())
            << name << " was not made whole";
        EXPECT_EQ(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 4)),
                  std::string(4, '\0'))
            << name;
    }
}

} // namespace
