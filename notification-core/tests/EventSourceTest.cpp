// The caching reader gives what BiomeReader::fetchAllEvents gives, and decodes again
// exactly the files whose stamp changed.

#include "notification-core/EventSource.h"
#include "StreamFixtures.h"
#include "platform/linux/LinuxFileAccess.h"
#include "platform/linux/LinuxFileStamps.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <random>

using namespace pelmora;
using namespace std::chrono;

namespace {

struct World {
    testsupport::TempDir home{"event-source"};
    platform::LinuxFileAccess files;
    platform::LinuxFileStamps stamps;
    testsupport::ManualTime clock;
    BiomeReader::Environment environment{files, clock, home.str()};
    CachingStreamReader reader{environment, stamps};

    void expectSameAsReader() {
        auto cached = reader.fetchAllEvents();
        auto plain = BiomeReader::fetchAllEvents(environment);
        ASSERT_TRUE(cached.ok());
        ASSERT_TRUE(plain.ok());
        EXPECT_EQ(cached.value().events, plain.value().events);
        EXPECT_EQ(cached.value().uuidToBundleID, plain.value().uuidToBundleID);
    }
};

} // namespace

TEST(CachingStreamReader, ReusesDecodedFilesOnlyWhileTheyAreUnchanged) {
    World w;
    const double start = 1'699'000'000;
    // Two delivery files and one usage file; the second delivery file names the
    // application of a UUID first seen in the first, so the shared map matters.
    ASSERT_EQ(
        testworld::StreamBuilder().generate(0, 40, start).write(w.files, w.home.str(), "0001"), 0);
    ASSERT_EQ(w.files.writeFileAtomically(
                  testworld::deliveryFolder(w.home.str()) + "/0002",
                  testworld::StreamBuilder()
                      .delivery("org.late.app", start + 9000, testworld::uuidFor(7))
                      .deliveryBytes()),
              0);

    w.expectSameAsReader();
    EXPECT_EQ(w.reader.lastDecoded(), 3u);
    EXPECT_EQ(w.reader.lastReused(), 0u);

    // Unchanged files: every record is normalized afresh (a new read time) from the
    // kept decoding.
    w.clock.advance(seconds(3));
    w.expectSameAsReader();
    EXPECT_EQ(w.reader.lastDecoded(), 0u);
    EXPECT_EQ(w.reader.lastReused(), 3u);

    // A file replaced by a longer one, and one replaced by one of the same size (a new
    // inode), are decoded again.
    ASSERT_EQ(
        testworld::StreamBuilder().generate(0, 41, start).write(w.files, w.home.str(), "0001"), 0);
    w.expectSameAsReader();
    EXPECT_EQ(w.reader.lastDecoded(), 2u);
    const std::string late = testworld::deliveryFolder(w.home.str()) + "/0002";
    ASSERT_EQ(w.files.writeFileAtomically(
                  late, testworld::StreamBuilder()
                            .delivery("org.last.app", start + 9000, testworld::uuidFor(8))
                            .deliveryBytes()),
              0);
    w.expectSameAsReader();
    EXPECT_EQ(w.reader.lastDecoded(), 1u);
    EXPECT_EQ(w.reader.lastReused(), 2u);

    // A removed file is gone from the result, and from the cache.
    ASSERT_EQ(w.files.removeFile(late), 0);
    w.expectSameAsReader();
    EXPECT_EQ(w.reader.lastReused(), 2u);
}

TEST(CachingStreamReader, FailsLikeTheReader) {
    World w;
    auto result = w.reader.fetchAllEvents();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, StreamReadError::noSuchFile);
    EXPECT_EQ(w.reader.probeAccess(), DBAccessStatus::notFound);
}

TEST(CachingStreamReader, SortByTimeIsStable) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 50; ++trial) {
        // A few runs in order, with equal times within and across runs.
        std::vector<NotificationRecord> events;
        const int runs = 1 + int(random() % (trial < 25 ? 5 : 40));
        for (int r = 0; r < runs; ++r) {
            int t = int(random() % 20);
            for (int i = int(random() % 30); i > 0; --i) {
                t += int(random() % 3);
                events.emplace_back(std::to_string(events.size()), 0, "b", "", "", "",
                                    NotificationRecord::Kind::delivered(), Timestamp(seconds(t)),
                                    Timestamp());
            }
        }
        auto expected = events;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return a.deliveredAt < b.deliveredAt;
        });
        CachingStreamReader::sortByTime(events);
        EXPECT_EQ(events, expected);
    }
}
