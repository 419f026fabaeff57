// SPDX-License-Identifier: GPL-3.0-or-later
// fetchAllEvents (with records streamed from the scanner and the map filled as it goes)
// must give what the rules give read step by step, on streams full of the cases that
// decide pairing, naming and ordering.

#include "notification-core/BiomeReader.h"
#include "notification-core/SegmentWriter.h"
#include "notification-core/StreamLocation.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeFiles.h"
#include "testsupport/reference/ReferenceReader.h"

#include <gtest/gtest.h>
#include <random>

using namespace pelmora;

namespace {

const std::string home = "/home/u";

struct Streams {
    std::mt19937_64 rng;
    double time = 1'700'000'000.0 - 5000;

    explicit Streams(std::uint64_t seed) : rng(seed) {}

    template <class T> const T& pick(const std::vector<T>& from) {
        return from[rng() % from.size()];
    }

    std::string uuid() {
        static const std::vector<std::string> uuids = {
            "0F8E8C36-6B54-4C5B-9D3A-6F0A8E1B2C3D", "A1B2C3D4-1111-4222-8333-944455556666",
            "xxxxxxxx-xxxx-xxxxxxxxxxxxxxxxxxxxxx", "通知通知通知通知-xxxx-xxxxxxxxxxxxxxxxxxxxxx",
            "11111111-2222-3333-4444-555555555555"};
        return pick(uuids);
    }
    std::string app() {
        static const std::vector<std::string> apps = {"com.apple.MobileSMS",
                                                      "com.tencent.xinWeChat", "unknown.app",
                                                      "NoDotApp", "com.apple.mail"};
        return pick(apps);
    }
    std::string agent() {
        static const std::vector<std::string> agents = {"usernotificationsd", "x_SYSTEM_CENTER_y",
                                                        "com.apple.notificationcenterui", "agent",
                                                        ""};
        return pick(agents);
    }
    double nextTime() {
        switch (rng() % 8) {
        case 0:
            break; // the same instant
        case 1:
            time += 1.999;
            break; // just close enough to pair
        case 2:
            time += 2.0;
            break; // just too far
        case 3:
            return time + 3 * 86'400; // three days ahead: no event
        case 4:
            time += 0.5;
            return time * 1000; // milliseconds
        case 5:
            time += 0.25;
            return time - 978'307'200.0; // seconds since 2001
        default:
            time += double(rng() % 5000) / 1000;
            break;
        }
        return time;
    }

    RecordBody record(bool usage) {
        RecordBody b;
        std::vector<std::string> strings;
        switch (rng() % (usage ? 4 : 6)) {
        case 0:
            strings = {uuid(), agent()};
            break;
        case 1:
            strings = {app()};
            break;
        case 2:
            strings = {app(), agent()};
            break;
        case 3:
            strings = {uuid(), app()};
            break;
        case 4:
            strings = {agent(), uuid()};
            break;
        default:
            strings = {uuid()};
            break;
        }
        int field = 1;
        for (const auto& s : strings)
            if (!s.empty())
                b.text(field++, s);
        if (rng() % 3 == 0)
            b.varint(field++, rng() % 4 == 0 ? ~0ULL : rng() % 9);
        b.number(field, nextTime());
        if (b.bytes().size() < 12) // nothing but a time: give it a text
            b.text(field + 1, app());
        return b;
    }

    std::string segment(bool usage) {
        SegmentWriter w;
        for (int i = int(rng() % 40); i > 0; --i)
            w.append(record(usage), rng() % 5 ? SegmentWriter::Framing::WithPrefix
                                              : SegmentWriter::Framing::BodyOnly);
        return w.contents();
    }
};

// Empty when equal, else the first difference.
std::string difference(const StreamEvents& a, const StreamEvents& b) {
    for (const auto& [k, v] : b.uuidToBundleID) {
        auto f = a.uuidToBundleID.find(k);
        if (f == a.uuidToBundleID.end() || f->second != v)
            return "map " + k + " → " + (f == a.uuidToBundleID.end() ? "(none)" : f->second) +
                   " / " + v;
    }
    for (std::size_t i = 0; i < std::min(a.events.size(), b.events.size()); ++i)
        if (!(a.events[i] == b.events[i]))
            return "event " + std::to_string(i) + ": " + a.events[i].id + " " +
                   a.events[i].bundleID + " / " + b.events[i].id + " " + b.events[i].bundleID;
    if (a.events.size() != b.events.size())
        return "event counts " + std::to_string(a.events.size()) + " / " +
               std::to_string(b.events.size());
    for (const auto& [k, v] : b.uuidToBundleID) {
        auto f = a.uuidToBundleID.find(k);
        if (f == a.uuidToBundleID.end() || f->second != v)
            return "map " + k + " → " + (f == a.uuidToBundleID.end() ? "(none)" : f->second) +
                   " / " + v;
    }
    if (a.uuidToBundleID.size() != b.uuidToBundleID.size())
        return "map sizes";
    return {};
}

} // namespace

TEST(FetchEquivalence, RandomStreams) {
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        Streams streams(seed);
        testworld::FakeFiles files;
        testsupport::ManualTime clock;
        for (const char* stream : {"Notification.Delivery", "Notification.Usage"}) {
            const bool usage = std::string(stream) == "Notification.Usage";
            for (int file = int(1 + streams.rng() % 3); file > 0; --file)
                files.put(pelmora::streamFolder(home, stream) + "/" +
                              std::to_string(streams.rng() % 100),
                          streams.segment(usage));
        }
        const BiomeReader::Environment environment{files, clock, home};
        const auto fetched = BiomeReader::fetchAllEvents(environment);
        ASSERT_TRUE(fetched.ok());
        const auto literal = reference::fetchAllEvents(environment);
        EXPECT_EQ(difference(fetched.value(), literal), "") << "seed " << seed;
    }
}
