// SPDX-License-Identifier: GPL-3.0-or-later
// fetchAllEvents (with records streamed from the scanner and the map filled as it goes)
// must give what the rules give read step by step, on streams full of the cases that
// decide pairing, naming and ordering.

#include "notification-core/BiomeReader.h"
#include "notification-core/StreamLocation.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeFiles.h"
#include "testsupport/reference/ReferenceReader.h"

#include "testsupport/RandomStreams.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// The segments are stored under this home and the Environment below gets the same one, so the
// readers look where the test put the files.
const std::string home = "/home/u";

// Empty when equal, else the first difference.
std::string difference(const StreamEvents& a, const StreamEvents& b) {
    // This walk goes over b's keys, so a key that only a holds goes unseen here and is left to the
    // size check at the end.
    for (const auto& [k, v] : b.uuidToBundleID) {
        auto f = a.uuidToBundleID.find(k);
        if (f == a.uuidToBundleID.end() || f->second != v)
            return "map " + k + " → " + (f == a.uuidToBundleID.end() ? "(none)" : f->second) +
                   " / " + v;
    }
    // Events are compared before their counts, so one dropped in the middle is reported at the
    // position where the lists part. The min keeps both indexes in range.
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
    // By now b's pairs have all been found in a with equal values, so a can differ only by extra
    // keys, and a larger size shows that.
    if (a.uuidToBundleID.size() != b.uuidToBundleID.size())
        return "map sizes";
    return {};
}

} // namespace

TEST(FetchEquivalence, RandomStreams) {
    // The seeds are fixed and printed on a mismatch, so a failing stream can be rebuilt from its
    // number alone.
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        RandomStreams streams(seed);
        testworld::FakeFiles files;
        testsupport::ManualTime clock;
        for (const char* stream : {"Notification.Delivery", "Notification.Usage"}) {
            const bool usage = std::string(stream) == "Notification.Usage";
            // One to three segments per stream: rng() % 3 gives 0 to 2, plus 1. The draw is made
            // once, as the loop starts. Names come from 0 to 99, so they need not rise in the
            // order of writing.
            for (int file = int(1 + streams.rng() % 3); file > 0; --file)
                files.put(pelmora::streamFolder(home, stream) + "/" +
                              std::to_string(streams.rng() % 100),
                          streams.segment(usage));
        }
        const BiomeReader::Environment environment{files, clock, home};
        const auto fetched = BiomeReader::fetchAllEvents(environment);
        // An ASSERT, because value() is read below and needs a successful result.
        ASSERT_TRUE(fetched.ok());
        const auto literal = reference::fetchAllEvents(environment);
        EXPECT_EQ(difference(fetched.value(), literal), "") << "seed " << seed;
    }
}
