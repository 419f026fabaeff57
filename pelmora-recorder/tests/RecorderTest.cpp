// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's rules, driven through its event API and checked the way Pelmora sees
// the result: the stream files are written to a temporary home and read back by the
// stream reader.

#include "pelmora-recorder/Recorder.h"
#include "notification-core/BiomeReader.h"
#include "notification-core/CloseReasons.h"
#include "pelmora-recorder/StreamFiles.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// Feeds a recorder with made-up bus messages, at times moved on by hand, and checks which
// deliveries, interactions and closes come out. Messages go in through handle(); World joins the
// recorder to stream files in a temporary directory, and its read() flushes and parses them back,
// while the burst and bound tests collect keys in a RecordSink instead. The order of calls
// matters: the service's owner is set first, then a call, then the reply with the same serial
// makes the delivery, and later signals find that delivery by the id in the reply.
const Instant start{std::chrono::seconds(1'700'000'000)};
// Unique bus names, which is what the sender field of a D-Bus message carries. A call may be
// addressed to the well-known name in fdo, yet its answer comes from the daemon's unique name; the
// owner given to the recorder joins the two.
const std::string daemon = ":1.7";
const std::string client = ":1.20";
const std::string fdo(busnames::notifications);

// One recorder writing into a temporary home, with the bus traffic of a client and a
// notification service made up call by call.
class World {
public:
    // Set before any traffic, so that replies and signals from the daemon's unique name are known
    // to come from the service behind the well-known name.
    World() { recorder.setOwner(busnames::notifications, daemon); }

    // A Notify call to the well-known name and the service's answer with `id`.
    std::string post(const std::string& appName, const std::string& desktopEntry = {},
                     std::uint32_t id = 0) {
        // Serials start at 1, as D-Bus does not allow 0, and each post takes a new one. Tests that
        // build further calls by hand for the same client must pick a serial that is not waiting
        // for a reply.
        const std::uint32_t serial = ++serial_;
        recorder.handle(NotifyCall{now, client, fdo, serial, appName, desktopEntry, {}});
        // Sender and destination are those of the call swapped, with its serial repeated: the
        // recorder pairs on all three, and a difference in one of them leaves the call pending.
        recorder.handle(MethodReturn{now, daemon, client, serial, id});
        return lastUUID();
    }

    // Both kinds of signal go through here with a reason and a key, though each uses just one of
    // them: action() passes reason 0 and closed() an empty key.
    void signal(const std::string& member, std::uint32_t id, std::uint32_t reason,
                const std::string& key, const std::string& sender = daemon) {
        // D-Bus type codes: "us" is the id and the action's key, "uu" the id and the reason. The
        // recorder ignores a signal whose signature does not fit its member, so a wrong one here
        // would make every gesture vanish.
        const std::string signature = member == "ActionInvoked" ? "us" : "uu";
        recorder.handle(ServiceSignal{now, sender, member, signature, id, reason, key});
    }
    void action(std::uint32_t id, const std::string& key) { signal("ActionInvoked", id, 0, key); }
    void closed(std::uint32_t id, std::uint32_t reason) {
        signal("NotificationClosed", id, reason, {});
    }

    void ownerChanged(const std::string& oldOwner, const std::string& newOwner) {
        // The sender is the bus itself; the same message from another connection would not change
        // the owner.
        recorder.handle(NameOwnerChanged{now, std::string(busnames::bus), fdo, oldOwner, newOwner});
    }

    // The UUID made last, not one looked up by id: a post that records nothing would return the
    // previous notification's UUID, or an empty string when there is none yet.
    std::string lastUUID() const { return uuids_.empty() ? std::string() : uuids_.back(); }

    // Everything written so far, as the stream reader returns it.
    std::vector<NotificationRecord> read() {
        // Events can still be waiting in memory for a later write, so without this the reader
        // could miss the latest ones.
        files.flush(now);
        const platform::LinuxFileAccess access;
        // The reader gets the test's own time, so its result does not depend on the day the test
        // runs.
        testsupport::ManualTime clock(now);
        auto result = BiomeReader::fetchAllEvents({access, clock, dir.str()});
        // A failed read looks like one without events. It shows as a wrong count, so a test that
        // expects no interactions should also check its deliveries.
        if (!result.ok())
            return {};
        return result.value().events;
    }

    // The order of these members matters: files takes its path from dir and recorder writes to
    // files, so each must be built after, and destroyed before, the one it uses.
    testsupport::TempDir dir{"recorder-test"};
    Instant now = start;
    StreamFiles files{{dir.str(), std::chrono::hours(24 * 30), nullptr, {}}};
    // Keeps a copy of each UUID handed out, so that post() can return it. The lambda uses uuids_,
    // which is declared below and built later, so it must not run while the members are still
    // being constructed.
    Recorder recorder{files, [this] {
                          uuids_.push_back(randomUUID());
                          return uuids_.back();
                      }};

private:
    std::uint32_t serial_ = 0;
    std::vector<std::string> uuids_;
};

// The result points into the vector passed in, which must outlive it. Tests that look at the
// records keep events in a local; on a temporary, as in deliveries(world.read()), only the size
// may be used.
std::vector<const NotificationRecord*> deliveries(const std::vector<NotificationRecord>& all) {
    std::vector<const NotificationRecord*> out;
    for (const auto& r : all)
        if (!r.kind.isInteraction())
            out.push_back(&r);
    return out;
}

// The interactions' codes in the reader's order: 1 for the default action, 2 for a dismissal, 3
// for another action.
std::vector<std::uint64_t> codes(const std::vector<NotificationRecord>& all) {
    std::vector<std::uint64_t> out;
    for (const auto& r : all)
        if (r.kind.isInteraction())
            out.push_back(r.kind.actionCode);
    return out;
}

// --- Which application: one delivery per notification, whatever the key looks like ---

struct KeyCase {
    // Also the last part of the test's name, so GoogleTest needs it to be unique and made of
    // letters, digits and underscores.
    std::string name;
    std::string appName;
    std::string desktopEntry;
    std::string key;   // the bundle identifier the reader gives
    std::string agent; // the application's name as written beside it
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the object's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ApplicationKey, OneDeliveryUnderTheKeyAndItsClickFindsIt) {
    const KeyCase& c = GetParam();
    World world;
    const std::string uuid = world.post(c.appName, c.desktopEntry, 4);
    // Sets the click apart from the delivery: deliveredAt must still be the starting time, and the
    // click comes last, which events.back() below relies on.
    world.now += 3s;
    world.action(4, "default");

    const auto events = world.read();
    const auto delivered = deliveries(events);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]->bundleID, c.key);
    EXPECT_EQ(delivered[0]->notificationUUID, uuid);
    EXPECT_EQ(delivered[0]->agent, c.agent);
    EXPECT_EQ(delivered[0]->deliveredAt.time_since_epoch(), start.time_since_epoch());
    ASSERT_EQ(codes(events), std::vector<std::uint64_t>{1});
    EXPECT_EQ(events.back().bundleID, c.key);
    EXPECT_EQ(events.back().notificationUUID, uuid);
}

// The desktop entry wins, then the name, then "unknown.app". Each is cleaned before it is judged:
// " .desktop" loses its suffix and blank, nothing is left, and "Chat" is used. Something shaped
// like a UUID is refused as a key from either source, while the agent still shows the name as it
// was sent. Bytes that are not valid UTF-8 are replaced, not dropped.
INSTANTIATE_TEST_SUITE_P(
    Keys, ApplicationKey,
    testing::Values(KeyCase{"desktopEntryWithSuffix", "Firefox", "firefox-esr.desktop",
                            "firefox-esr", "Firefox"},
                    KeyCase{"desktopEntryWithoutSuffix", "Evolution", "org.gnome.Evolution",
                            "org.gnome.Evolution", "Evolution"},
                    KeyCase{"portalAppWithEmptyName", "", "org.example.Portal",
                            "org.example.Portal", ""},
                    KeyCase{"nameWithoutDot", "Mail Client", "", "Mail Client", "Mail Client"},
                    KeyCase{"nameTrimmedWithoutLineBreaks", " \tMail\r\nClient\xE2\x80\xA8 ", "",
                            "MailClient", "MailClient"},
                    KeyCase{"nameNotUtf8", "Caf\xC3", "", "Caf\xEF\xBF\xBD", "Caf\xEF\xBF\xBD"},
                    KeyCase{"emptyName", "", "", "unknown.app", ""},
                    KeyCase{"blankDesktopEntryFallsToName", "Chat", " .desktop", "Chat", "Chat"},
                    KeyCase{"desktopEntryLikeAUUID", "Chat",
                            "0123ABCD-89AB-4CDE-8F01-23456789ABCD.desktop", "Chat", "Chat"},
                    KeyCase{"nameLikeAUUID", "0123abcd-89ab-cdef-0123-456789abcdef", "",
                            "unknown.app", "0123abcd-89ab-cdef-0123-456789abcdef"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// The arguments are in order of rank: the GTK id, the desktop entry hint, the name. With no lookup
// of installed entries given, "other.desktop" simply loses its suffix.
TEST(ApplicationKeyRule, GtkApplicationIdComesFirst) {
    EXPECT_EQ(applicationKey("org.example.Gtk", "other.desktop", "Name"), "org.example.Gtk");
    EXPECT_EQ(applicationKey("", "other.desktop", "Name"), "other");
}

// A hint that is itself an installed entry's id keeps its ".desktop"; one that is a file
// name loses it.
TEST(ApplicationKeyRule, DesktopSuffixIsRemovedOnlyFromHintsThatAreNoInstalledId) {
    // Ids are listed as the lookup is asked for them: "firefox-esr" stands without a suffix, while
    // in "org.telegram.desktop" the last part belongs to the id itself.
    const EntryInstalled installed = [](std::string_view id) {
        return id == "org.telegram.desktop" || id == "firefox-esr";
    };
    EXPECT_EQ(applicationKey("", "org.telegram.desktop", "Telegram", installed),
              "org.telegram.desktop");
    // Blanks must go before the lookup: with them the hint matches no installed id, and the suffix
    // would be cut, leaving "org.telegram".
    EXPECT_EQ(applicationKey("", " org.telegram.desktop\n", "Telegram", installed),
              "org.telegram.desktop");
    EXPECT_EQ(applicationKey("", "firefox-esr.desktop", "Firefox", installed), "firefox-esr");
    EXPECT_EQ(applicationKey("", "org.example.Gone.desktop", "Gone", installed),
              "org.example.Gone");
    // Only removal is tried: a hint is never lengthened to reach an installed id, even when adding
    // ".desktop" would give one.
    EXPECT_EQ(applicationKey("", "org.telegram", "Telegram", installed), "org.telegram");
}

TEST(Recorder, DeliveryKeepsAHintThatIsAnInstalledId) {
    World world;
    // A second recorder, because World's own has no lookup of installed entries. It writes to the
    // same files, so world.read() sees its events, and World's recorder gets no messages here.
    Recorder recorder(world.files, randomUUID, {},
                      [](std::string_view id) { return id == "org.telegram.desktop"; });
    recorder.setOwner(busnames::notifications, daemon);
    recorder.handle(NotifyCall{world.now, client, fdo, 3, "Telegram", "org.telegram.desktop", {}});
    recorder.handle(MethodReturn{world.now, daemon, client, 3, 41u});
    const auto events = world.read();
    const auto delivered = deliveries(events);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]->bundleID, "org.telegram.desktop");
}

TEST(Recorder, GtkNotificationIsOneDeliveryUnderItsApplicationId) {
    World world;
    // Each service name has its own owner; the one World sets for the other name does not cover
    // replies from ":1.3".
    world.recorder.setOwner(busnames::gtkNotifications, ":1.3");
    world.recorder.handle(
        AddNotificationCall{world.now, client, "org.gtk.Notifications", 9, "org.example.Gtk"});
    // This reply carries no id. Its arrival alone confirms the call and makes the delivery.
    world.recorder.handle(MethodReturn{world.now, ":1.3", client, 9, std::nullopt});

    const auto events = world.read();
    const auto delivered = deliveries(events);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]->bundleID, "org.example.Gtk");
}

// --- What the user did: one interaction per gesture ---

struct Step {
    std::string member; // "ActionInvoked" or "NotificationClosed"
    std::string key;    // the action
    std::uint32_t reason;
    // For the first step the time counts from the delivery.
    std::chrono::milliseconds after; // since the previous step
    std::string sender;
    std::string signature;
};

// The default 500 ms keeps consecutive steps inside the 2 s in which a repeated click is taken for
// a copy; a case that wants a second gesture must pass a longer time.
Step actionStep(const std::string& key, std::chrono::milliseconds after = 500ms,
                const std::string& sender = daemon, const std::string& signature = "us") {
    return {"ActionInvoked", key, 0, after, sender, signature};
}
Step closedStep(std::uint32_t reason, std::chrono::milliseconds after = 500ms,
                const std::string& sender = daemon, const std::string& signature = "uu") {
    return {"NotificationClosed", "", reason, after, sender, signature};
}

struct GestureCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::uint64_t> codes;
    // Empty by default, so a case that leaves it out still demands that no close was kept.
    std::vector<std::uint64_t> closes = {}; // the reasons kept beside the streams
};

void PrintTo(const GestureCase& c, std::ostream* os) {
    *os << c.name;
}

class Gestures : public testing::TestWithParam<GestureCase> {};

TEST_P(Gestures, GiveTheInteractionCodes) {
    const GestureCase& c = GetParam();
    World world;
    world.post("Mail", "org.example.Mail", 12);
    for (const auto& step : c.steps) {
        world.now += step.after;
        // Built directly, not through World::signal(), because a step may bring a signature that
        // does not fit its member. The id is always 12, the one posted above.
        world.recorder.handle(ServiceSignal{world.now, step.sender, step.member, step.signature, 12,
                                            step.reason, step.key});
    }
    const auto events = world.read();
    EXPECT_EQ(deliveries(events).size(), 1u);
    EXPECT_EQ(codes(events), c.codes);
    for (const auto& e : events)
        EXPECT_EQ(e.bundleID, "org.example.Mail");
    std::vector<std::uint64_t> reasons;
    // Closes are kept apart from the streams, so even one that is no interaction can be checked.
    // This comes after world.read(), which has flushed the files.
    for (const auto& close : readCloses(platform::LinuxFileAccess(), world.dir.str())) {
        EXPECT_EQ(close.key, "org.example.Mail");
        EXPECT_EQ(close.uuid, deliveries(events).front()->notificationUUID);
        reasons.push_back(close.reason);
    }
    EXPECT_EQ(reasons, c.closes);
}

// These take daemon as their default sender, so they must stay below it: objects at namespace
// scope are initialised in the order they stand in the file.
const Step clicked = actionStep("default");
const Step dismissed = closedStep(2);

// Times from the delivery show the rules. Clicks at 0.5, 1 and 1.5 s are one gesture; at 0.5 and 3
// s they are two. A click at 0.5 s and a close with reason 2 at 1 s give only code 1, yet the
// reason is kept. In nothingAfterTheNotificationClosed the click comes 3 s after the close,
// outside the copy window, so it is the close that rules it out.
INSTANTIATE_TEST_SUITE_P(
    Codes, Gestures,
    testing::Values(
        GestureCase{"clickIsDefaultAction", {clicked}, {1}},
        GestureCase{"buttonIsOtherAction", {actionStep("reply")}, {3}},
        GestureCase{"dismissal", {dismissed}, {2}, {2}},
        GestureCase{"clickThenTheCloseItCausesIsOneGesture", {clicked, dismissed}, {1}, {2}},
        GestureCase{"expiredIsOnlyAClose", {closedStep(1)}, {}, {1}},
        GestureCase{"closedByTheApplicationIsOnlyAClose", {closedStep(3)}, {}, {3}},
        GestureCase{"undefinedReasonIsOnlyAClose", {closedStep(4)}, {}, {4}},
        GestureCase{"sameClickTwiceWithin2sIsACopy", {clicked, clicked, clicked}, {1}},
        GestureCase{
            "sameClickAfter2sIsAnotherGesture", {clicked, actionStep("default", 2500ms)}, {1, 1}},
        GestureCase{"dismissalTwiceIsOne", {dismissed, dismissed}, {2}, {2}},
        GestureCase{"nothingAfterTheNotificationClosed",
                    {closedStep(1), actionStep("default", 3000ms)},
                    {},
                    {1}},
        GestureCase{"lookAlikeFromAnotherSender",
                    {actionStep("default", 500ms, ":1.99"), closedStep(2, 500ms, ":1.99")},
                    {}},
        GestureCase{
            "wrongSignature",
            {actionStep("default", 500ms, daemon, "s"), closedStep(2, 500ms, daemon, "uus")},
            {}}),
    [](const testing::TestParamInfo<GestureCase>& info) { return info.param.name; });

// --- Pairing calls and replies, ids, owners ---

TEST(Recorder, OnlyTheReplyToTheCallCountsAndErrorsRecordNothing) {
    World world;
    world.recorder.handle(NotifyCall{world.now, client, fdo, 1, "A", "org.example.A", {}});
    world.recorder.handle(NotifyCall{world.now, client, fdo, 2, "B", "org.example.B", {}});
    // The same serial as the client's first call, from another connection: serials are unique only
    // per sender, so pairing by serial alone would mix up A and C.
    world.recorder.handle(NotifyCall{world.now, ":1.30", daemon, 1, "C", "org.example.C", {}});
    // A reply to another serial, to another client, from another sender, and an error.
    world.recorder.handle(MethodReturn{world.now, daemon, client, 3, 5u});
    world.recorder.handle(MethodReturn{world.now, daemon, ":1.31", 1, 5u});
    // A reply from the wrong sender must not use up the pending call either: the real answer to
    // serial 1, last in this list, still has to count.
    world.recorder.handle(MethodReturn{world.now, ":1.99", client, 1, 5u});
    // The error ends call 2, so the normal reply after it finds nothing to complete and B is never
    // recorded.
    world.recorder.handle(ErrorReply{world.now, daemon, client, 2});
    world.recorder.handle(MethodReturn{world.now, daemon, client, 2, 6u}); // after its error
    // The unique-name call is answered: it counts, under its own key.
    world.recorder.handle(MethodReturn{world.now, daemon, ":1.30", 1, 7u});
    world.recorder.handle(MethodReturn{world.now, daemon, client, 1, 8u});

    const auto events = world.read();
    const auto delivered = deliveries(events);
    ASSERT_EQ(delivered.size(), 2u);
    // C comes first because deliveries follow the order of the replies, not of the calls.
    EXPECT_EQ(delivered[0]->bundleID, "org.example.C");
    EXPECT_EQ(delivered[1]->bundleID, "org.example.A");
    EXPECT_EQ(world.recorder.pendingCalls(), 0u);
}

TEST(Recorder, ForwardedCopiesOfACallCountOnce) {
    World world;
    world.recorder.setOwner(busnames::shellNotifications, ":1.8");
    // The client's own call is the one that counts. The two below are sent by connections that own
    // a notification service name, one in each direction, and neither may add a delivery.
    world.post("Mail", "org.example.Mail", 3);
    // The helper passes the call on to the shell, which answers the helper.
    world.recorder.handle(
        NotifyCall{world.now, ":1.8", daemon, 50, "Mail", "org.example.Mail", {}});
    world.recorder.handle(MethodReturn{world.now, daemon, ":1.8", 50, 3u});
    world.recorder.handle(
        NotifyCall{world.now, daemon, ":1.8", 51, "Mail", "org.example.Mail", {}});
    world.recorder.handle(MethodReturn{world.now, ":1.8", daemon, 51, 3u});
    EXPECT_EQ(deliveries(world.read()).size(), 1u);
}

TEST(Recorder, IdZeroIsADeliveryThatNothingRefersTo) {
    World world;
    world.post("Muted", "org.example.Muted", 0);
    world.closed(0, 2); // what a daemon sends for a notification its rules suppress
    world.now += 1s;
    world.post("Muted", "org.example.Muted", 0);
    world.action(0, "default");

    const auto events = world.read();
    EXPECT_EQ(deliveries(events).size(), 2u);
    EXPECT_TRUE(codes(events).empty());
    // Id 0 is not tracked, so the second post does not clash with the first, and the signals for 0
    // have nothing to attach to.
    EXPECT_EQ(world.recorder.trackedNotifications(), 0u);
}

TEST(Recorder, EachNotificationGetsItsOwnUUID) {
    World world;
    const std::string first = world.post("A", "org.example.A", 1);
    const std::string second = world.post("B", "org.example.B", 2);
    EXPECT_NE(first, second);
    // Moves the gestures past the second of the deliveries, so the indexes below hold: 0 and 1 are
    // deliveries, 2 the dismissal, 3 the action.
    world.now += 1s;
    world.closed(1, 2);
    world.action(2, "open");

    const auto events = world.read();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].notificationUUID, first);
    EXPECT_EQ(events[2].bundleID, "org.example.A");
    EXPECT_EQ(events[2].kind.actionCode, 2u);
    EXPECT_EQ(events[3].notificationUUID, second);
    EXPECT_EQ(events[3].bundleID, "org.example.B");
    EXPECT_EQ(events[3].kind.actionCode, 3u);
}

TEST(Recorder, IdsRestartWithANewServiceOwner) {
    World world;
    const std::string before = world.post("Old", "org.example.Old", 1);
    // The bus reports a restart in two steps, first no owner, then the new one. Id 1 of the old
    // service must be forgotten, or the new id 1 would be joined to the old UUID.
    world.ownerChanged(daemon, "");
    world.ownerChanged("", ":1.40");
    world.now += 1s;
    // A copy of a signal from the owner that is gone counts for nothing.
    world.action(1, "default");
    const std::uint32_t serial = 77;
    // Made by hand because post() always answers as the old daemon, and the reply must now come
    // from ":1.40".
    world.recorder.handle(NotifyCall{world.now, client, fdo, serial, "New", "org.example.New", {}});
    world.recorder.handle(MethodReturn{world.now, ":1.40", client, serial, 1u});
    world.now += 1s;
    world.signal("ActionInvoked", 1, 0, "default", ":1.40");

    const auto events = world.read();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].notificationUUID, before);
    EXPECT_NE(events[1].notificationUUID, before);
    EXPECT_EQ(events[2].kind.actionCode, 1u);
    EXPECT_EQ(events[2].notificationUUID, events[1].notificationUUID);
    EXPECT_EQ(events[2].bundleID, "org.example.New");
}

TEST(Recorder, OwnerChangesCountOnlyFromTheBus) {
    World world;
    world.post("Mail", "org.example.Mail", 1);
    // Sent by ":1.66" about itself, not by the bus. Were it believed, the daemon's click below
    // would come from a stranger and be lost.
    world.recorder.handle(NameOwnerChanged{world.now, ":1.66", fdo, daemon, ":1.66"});
    EXPECT_EQ(world.recorder.owner(busnames::notifications), daemon);
    world.action(1, "default");
    EXPECT_EQ(codes(world.read()), std::vector<std::uint64_t>{1});
}

TEST(Recorder, ANotificationIsForgottenAfterADay) {
    World world;
    world.post("Mail", "org.example.Mail", 1);
    world.post("Mail", "org.example.Mail", 2);
    world.now += 23h;
    world.action(2, "default");
    // Now 25 hours after both deliveries. Age counts from the delivery: the click on 2 at 23 hours
    // was in time, the one on 1 is not.
    world.now += 2h;
    world.action(1, "default");
    EXPECT_EQ(codes(world.read()), std::vector<std::uint64_t>{1});
    EXPECT_EQ(world.recorder.trackedNotifications(), 0u);
}

TEST(Recorder, UnansweredCallsAreForgotten) {
    World world;
    for (std::uint32_t serial = 1; serial <= 10; ++serial)
        world.recorder.handle(NotifyCall{world.now, client, fdo, serial, "A", "", {}});
    EXPECT_EQ(world.recorder.pendingCalls(), 10u);
    world.now += 5min;
    // The answer to call 3 comes too late to count. Handling it also clears the nine other expired
    // calls; nothing else is called between the time step and the check.
    world.recorder.handle(MethodReturn{world.now, daemon, client, 3, 1u});
    EXPECT_EQ(world.recorder.pendingCalls(), 0u);
    EXPECT_TRUE(deliveries(world.read()).empty());
}

// What the recorder decided, without files: enough for bursts of many thousand calls.
class CollectingSink final : public RecordSink {
public:
    // One key for each delivery, in the order recorded; interactions are ignored.
    std::vector<std::string> keys;
    void delivery(Instant, const std::string&, const std::string& key,
                  const std::string&) override {
        keys.push_back(key);
    }
    void interaction(Instant, const std::string&, const std::string&, ActionCode) override {}
};

// A burst from one client is bounded only by the bus (50,000 replies awaited per
// client): 20,000 calls in flight, answered in any order, are all recorded.
TEST(Recorder, EveryCallOfABurstIsKeptUntilItsReply) {
    CollectingSink sink;
    std::vector<std::string> reports;
    // Runs with the default limits, so a default for pending calls below 20,000 would fail this
    // test.
    Recorder recorder(sink, randomUUID, {}, {},
                      [&](const std::string& line) { reports.push_back(line); });
    recorder.setOwner(busnames::notifications, daemon);
    // Must be even, so that burst - 1 is the last odd serial. Counting down by two, the unsigned
    // serial wraps from 1 to 4,294,967,295, and the test against burst then ends the loop.
    constexpr std::uint32_t burst = 20'000;
    for (std::uint32_t serial = 1; serial <= burst; ++serial)
        recorder.handle(
            NotifyCall{start, client, fdo, serial, "App " + std::to_string(serial), "", {}});
    EXPECT_EQ(recorder.pendingCalls(), burst);
    // Answered out of order: the odd serials from the last, then the even ones.
    for (std::uint32_t serial = burst - 1; serial >= 1 && serial <= burst; serial -= 2)
        recorder.handle(MethodReturn{start + 1s, daemon, client, serial, serial});
    for (std::uint32_t serial = 2; serial <= burst; serial += 2)
        recorder.handle(MethodReturn{start + 2s, daemon, client, serial, serial});
    EXPECT_EQ(sink.keys.size(), burst);
    EXPECT_EQ(recorder.pendingCalls(), 0u);
    EXPECT_EQ(recorder.droppedCalls(), 0u);
    EXPECT_TRUE(reports.empty());
    // The names all differ, so the right count without a repeated key means that each call was
    // recorded exactly once.
    std::sort(sink.keys.begin(), sink.keys.end());
    EXPECT_EQ(std::unique(sink.keys.begin(), sink.keys.end()), sink.keys.end());
}

// Past the bound the oldest calls go, and the user hears of it once.
TEST(Recorder, PastTheBoundTheOldestCallsGoAndThatIsSaidOnce) {
    CollectingSink sink;
    std::vector<std::string> reports;
    RecorderLimits limits;
    limits.maxPendingCalls = 3;
    Recorder recorder(sink, randomUUID, limits, {},
                      [&](const std::string& line) { reports.push_back(line); });
    recorder.setOwner(busnames::notifications, daemon);
    for (std::uint32_t serial = 1; serial <= 6; ++serial)
        recorder.handle(
            NotifyCall{start, client, fdo, serial, "App " + std::to_string(serial), "", {}});
    EXPECT_EQ(recorder.pendingCalls(), 3u);
    // With room for three, call 4 pushes out 1, call 5 pushes out 2 and call 6 pushes out 3. Each
    // drop is counted, but only one report is made.
    EXPECT_EQ(recorder.droppedCalls(), 3u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("3"), std::string::npos);
    // Replies to 1, 2 and 3 find no call and record nothing; those to 4, 5 and 6 do.
    for (std::uint32_t serial = 1; serial <= 6; ++serial)
        recorder.handle(MethodReturn{start, daemon, client, serial, serial});
    EXPECT_EQ(sink.keys, (std::vector<std::string>{"App 4", "App 5", "App 6"}));
    // An answered call frees its place at once: a new one is kept without a drop.
    recorder.handle(NotifyCall{start, client, fdo, 7, "App 7", "", {}});
    EXPECT_EQ(recorder.droppedCalls(), 3u);
}

} // namespace
