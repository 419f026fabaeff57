// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/PollBookkeeping.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace pelmora;
using namespace std::chrono;

namespace {

const Timestamp t0 = Timestamp(seconds(1'700'000'000));

NotificationRecord event(const std::string& id, const std::string& bundleID,
                         const std::string& uuid, Timestamp firstSeen = t0) {
    return NotificationRecord(id, 0, bundleID, "", uuid, "usernotificationsd",
                              NotificationRecord::Kind::delivered(), t0, firstSeen);
}

// A read as the streams give it: a named event, an event of an unknown application the
// map names through its UUID, and a named event that also has a UUID in the map.
StreamEvents firstRead() {
    StreamEvents read;
    read.events = {event("d|1", "com.a", ""), event("d|2", "unknown.app", "U2"),
                   event("d|3", "com.b", "U3")};
    read.uuidToBundleID = {{"U2", "com.mapped"}, {"U3", "com.b"}};
    return read;
}

// The archive's map after the first read was merged into it.
UUIDMap mergedMap() {
    return firstRead().uuidToBundleID;
}

struct Case {
    const char* name;
    // Turns the first read into the next one, and may change the archive's map.
    std::function<void(StreamEvents& next, UUIDMap& archive)> change;
    bool merged; // whether the first read's events count as merged
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case cases[] = {
    {"SameEventsSeenLater",
     [](StreamEvents& next, UUIDMap&) {
         for (auto& e : next.events)
             e.firstSeenAt = t0 + seconds(3);
     },
     true},
    {"NewEventsAfterThem",
     [](StreamEvents& next, UUIDMap&) {
         next.events.push_back(event("d|4", "com.c", ""));
         next.events.push_back(event("d|5", "unknown.app", "U5"));
         next.uuidToBundleID["U5"] = "com.new";
     },
     true},
    {"AnEventSeenEarlier",
     [](StreamEvents& next, UUIDMap&) { next.events[1].firstSeenAt = t0 - seconds(1); }, false},
    {"FewerEventsThanBefore", [](StreamEvents& next, UUIDMap&) { next.events.pop_back(); }, false},
    {"AnEventInsertedBefore",
     [](StreamEvents& next, UUIDMap&) {
         next.events.insert(next.events.begin() + 1, event("d|1b", "com.c", ""));
     },
     false},
    // Text fields get whole strings: g++ 12 at -O3 warns falsely (-Wrestrict) when a
    // string is assigned a literal here.
    {"IdChanged", [](StreamEvents& next, UUIDMap&) { next.events[2].id = std::string("d|3x"); },
     false},
    {"RowIDChanged", [](StreamEvents& next, UUIDMap&) { next.events[0].rowID = 7; }, false},
    {"BundleIDChanged",
     [](StreamEvents& next, UUIDMap&) { next.events[0].bundleID = std::string("com.z"); }, false},
    {"AppNameChanged",
     [](StreamEvents& next, UUIDMap&) { next.events[0].appName = std::string("A"); }, false},
    {"UUIDChanged",
     [](StreamEvents& next, UUIDMap&) { next.events[2].notificationUUID = std::string("U9"); },
     false},
    {"AgentChanged",
     [](StreamEvents& next, UUIDMap&) { next.events[0].agent = std::string("other"); }, false},
    {"KindChanged",
     [](StreamEvents& next, UUIDMap&) {
         next.events[0].kind = NotificationRecord::Kind::interacted(1);
     },
     false},
    {"DeliveredAtChanged",
     [](StreamEvents& next, UUIDMap&) { next.events[0].deliveredAt = t0 + seconds(1); }, false},
    {"UnknownApplicationRenamedByTheRead",
     [](StreamEvents& next, UUIDMap&) { next.uuidToBundleID["U2"] = "com.other"; }, false},
    {"UnknownApplicationRenamedInTheArchive",
     [](StreamEvents&, UUIDMap& archive) { archive["U2"] = "com.other"; }, false},
    {"UnknownApplicationMissingFromTheArchive",
     [](StreamEvents&, UUIDMap& archive) { archive.erase("U2"); }, false},
    // The archive's map keeps its entry, so the event is named as before.
    {"UnknownApplicationMissingFromTheRead",
     [](StreamEvents& next, UUIDMap&) { next.uuidToBundleID.erase("U2"); }, true},
    // Only events of unknown applications read the map.
    {"NamedApplicationRemapped",
     [](StreamEvents& next, UUIDMap&) { next.uuidToBundleID["U3"] = "com.other"; }, true},
};

class AlreadyMerged : public ::testing::TestWithParam<Case> {};

TEST_P(AlreadyMerged, CountsTheLastReadOnlyWhenItLeadsUnchangedAndNamedAsBefore) {
    PollBookkeeping polls;
    (void)polls.remember(firstRead());
    StreamEvents next = firstRead();
    UUIDMap archive = mergedMap();
    GetParam().change(next, archive);
    EXPECT_EQ(polls.alreadyMerged(next, archive), GetParam().merged ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Reads, AlreadyMerged, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PollBookkeeping, MergesEverythingWhenNothingIsRemembered) {
    PollBookkeeping polls;
    EXPECT_FALSE(polls.remembers());
    EXPECT_EQ(polls.alreadyMerged(firstRead(), mergedMap()), 0u);
    // An empty read remembered still counts: nothing of the next read is merged.
    EXPECT_FALSE(polls.remember(StreamEvents{}).has_value());
    EXPECT_TRUE(polls.remembers());
    EXPECT_EQ(polls.alreadyMerged(firstRead(), mergedMap()), 0u);
}

TEST(PollBookkeeping, RememberGivesBackTheReadItReplaces) {
    PollBookkeeping polls;
    EXPECT_FALSE(polls.remember(firstRead()).has_value());
    StreamEvents second = firstRead();
    second.events.push_back(event("d|4", "com.c", ""));
    const auto replaced = polls.remember(second);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->events, firstRead().events);
    EXPECT_EQ(polls.alreadyMerged(second, mergedMap()), 4u);
}

TEST(PollBookkeeping, ForgettingMakesEveryEventNewAndGivesTheReadBack) {
    PollBookkeeping polls;
    (void)polls.remember(firstRead());
    const auto forgotten = polls.forget();
    ASSERT_TRUE(forgotten.has_value());
    EXPECT_EQ(forgotten->events, firstRead().events);
    EXPECT_FALSE(polls.remembers());
    EXPECT_EQ(polls.alreadyMerged(firstRead(), mergedMap()), 0u);
    EXPECT_FALSE(polls.forget().has_value());
}

TEST(PollBookkeeping, OnlyTheLatestReadsUnknownApplicationsAreChecked) {
    // U2 was unknown in the first read but is named in the second: renaming it in the
    // archive's map no longer matters.
    PollBookkeeping polls;
    (void)polls.remember(firstRead());
    StreamEvents second = firstRead();
    second.events[1].bundleID = std::string("com.named");
    (void)polls.remember(second);
    StreamEvents next = second;
    next.uuidToBundleID["U2"] = "com.other";
    EXPECT_EQ(polls.alreadyMerged(next, mergedMap()), 3u);
    // An unknown-application event without a UUID reads no map entry.
    StreamEvents noUUID = firstRead();
    noUUID.events[1].notificationUUID.clear();
    (void)polls.remember(noUUID);
    StreamEvents renamed = noUUID;
    renamed.uuidToBundleID[""] = "com.other";
    EXPECT_EQ(polls.alreadyMerged(renamed, mergedMap()), 3u);
}

} // namespace
