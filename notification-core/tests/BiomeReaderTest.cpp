// SPDX-License-Identifier: GPL-3.0-or-later
// The stream reader: the rules of scanning, decoding, pairing and ordering, and how it
// decides whether the streams can be read.

#include "notification-core/BiomeReader.h"
#include "notification-core/SegmentWriter.h"
#include "notification-core/StreamLocation.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"
#include "testsupport/fakes/FakeFiles.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace pelmora;
namespace reader = pelmora::BiomeReader;
using Framing = SegmentWriter::Framing;

namespace {

constexpr double now = 1'700'000'000.0; // ManualTime's default start
const std::string uuidA = "0F8E8C36-6B54-4C5B-9D3A-6F0A8E1B2C3D";
const std::string uuidB = "A1B2C3D4-1111-4222-8333-944455556666";
const std::string home = "/home/u";
const std::string delivery = pelmora::streamFolder(home, "Notification.Delivery");
const std::string usage = pelmora::streamFolder(home, "Notification.Usage");

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

// The 74-byte example file: header, prefix (or zeros), a 30-byte body, tail.
std::string exampleFile(bool withPrefix) {
    std::string f(32, '\0');
    f += withPrefix ? bytes({0x1E, 0, 0, 0, 1, 0, 0, 0}) : std::string(8, '\0');
    f += bytes({0x0A, 0x13}) + "com.apple.MobileSMS" +
         bytes({0x11, 0, 0, 0, 0x40, 0xFC, 0x54, 0xD9, 0x41});
    f += std::string(4, '\0');
    return f;
}

RecordBody body(std::initializer_list<std::string> strings, double time) {
    RecordBody b;
    int field = 1;
    for (const auto& s : strings)
        b.text(field++, s);
    b.number(field, time);
    return b;
}

std::string segment(std::initializer_list<RecordBody> records) {
    SegmentWriter w;
    for (const auto& r : records)
        w.append(r);
    return w.contents();
}

struct World {
    testworld::FakeFiles files;
    testsupport::ManualTime clock;
    reader::Environment environment{files, clock, home};

    World() {
        files.folders.insert(delivery);
        files.folders.insert(usage);
    }
    StreamEvents fetch() {
        auto result = reader::fetchAllEvents(environment);
        EXPECT_TRUE(result.ok());
        return result.ok() ? std::move(result).value() : StreamEvents{};
    }
};

std::vector<NotificationRecord> normalized(std::initializer_list<RecordBody> records,
                                           bool isUsage = false, UUIDMap* map = nullptr) {
    std::vector<NotificationRecord> events;
    UUIDMap local;
    reader::normalize(reader::parseSegment(segment(records)), isUsage, events, map ? *map : local,
                      timestampFromUnixSeconds(now));
    return events;
}

std::string seconds(const Timestamp& t) {
    return formatIso8601(t, DatePrecision::WholeSeconds);
}

// Parsed records with the bytes they point into, kept alive together.
struct Parsed {
    explicit Parsed(std::string file)
        : bytes(std::move(file)), records(reader::parseSegment(bytes)) {}
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    std::string bytes;
    std::vector<RawRecord> records;
};

} // namespace

TEST(BiomeReader, ExampleFileWithAndWithoutPrefix) {
    for (bool withPrefix : {true, false}) {
        SCOPED_TRACE(withPrefix);
        const std::string file = exampleFile(withPrefix);
        ASSERT_EQ(file.size(), 74u);
        const auto records = reader::parseSegment(file);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].strings, (std::vector<RawRecord::Text>{{1, "com.apple.MobileSMS"}}));
        EXPECT_EQ(records[0].doubles, (std::vector<RawRecord::Double>{{2, 1.7e9}}));
        EXPECT_TRUE(records[0].varints.empty());

        std::vector<NotificationRecord> events;
        UUIDMap map;
        reader::normalize(records, false, events, map, timestampFromUnixSeconds(now));
        ASSERT_EQ(events.size(), 1u);
        const auto& e = events[0];
        EXPECT_EQ(e.id, "d|com.apple.MobileSMS|1700000000");
        EXPECT_EQ(e.rowID, 0);
        EXPECT_EQ(e.bundleID, "com.apple.MobileSMS");
        EXPECT_EQ(e.agent, "");
        EXPECT_EQ(e.notificationUUID, "");
        EXPECT_EQ(e.appName, "");
        EXPECT_EQ(e.kind, NotificationRecord::Kind::delivered());
        EXPECT_EQ(seconds(e.deliveredAt), "2023-11-14T22:13:20Z");
        EXPECT_EQ(e.firstSeenAt, timestampFromUnixSeconds(now));
    }
}

TEST(BiomeReader, ShortFilesAndBodiesThatAreNotRecords) {
    EXPECT_TRUE(reader::parseSegment(exampleFile(true).substr(0, 40)).empty());
    EXPECT_TRUE(reader::parseSegment(std::string(41, 'z')).empty());
    EXPECT_TRUE(reader::parseSegment("").empty());

    struct Case {
        const char* name;
        RecordBody body;
        std::size_t records;
    };
    const Case cases[] = {
        {"text and time", body({"com.a"}, now), 1},
        {"one field only", RecordBody().text(1, "com.a"), 0},
        {"time only", RecordBody().number(1, now).varint(2, 5), 0},
        {"no usable time", body({"com.a"}, -1.0), 0},
        {"empty text ends the body", RecordBody().text(1, "com.a").text(2, "").number(3, now), 0},
        {"invalid UTF-8 is dropped but counts", RecordBody().text(1, "\xC3(").number(2, now), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto framing : {Framing::WithPrefix, Framing::BodyOnly}) {
            EXPECT_EQ(
                reader::parseSegment(SegmentWriter().append(c.body, framing).contents()).size(),
                c.records);
        }
    }
}

TEST(BiomeReader, BodiesCountAtMost24Fields) {
    const auto varintsThen = [](int varints) {
        RecordBody b;
        for (int i = 0; i < varints; ++i)
            b.varint(2, 1);
        return b.number(3, now).text(4, "com.a");
    };
    // 22 varints, the time and the text: 24 fields, one record.
    const Parsed whole(segment({varintsThen(22)}));
    ASSERT_EQ(whole.records.size(), 1u);
    EXPECT_EQ(whole.records[0].varints.size(), 22u);
    // One varint more puts the text out of reach of the body at the record's start; the
    // scan moves on byte by byte and takes the body at the first start that reaches it
    // (behind an 8-byte "prefix" that ends inside the record's own prefix).
    const Parsed later(segment({varintsThen(23)}));
    ASSERT_EQ(later.records.size(), 1u);
    EXPECT_EQ(later.records[0].varints.size(), 21u);
    EXPECT_EQ(later.records[0].strings.size(), 1u);
}

TEST(BiomeReader, FieldDecoding) {
    // A text with a line break is dropped while the fields after it are still read.
    const Parsed lineBreak(segment(
        {RecordBody().text(1, "line\nbreak").text(2, "com.a").varint(3, 300).number(4, now)}));
    ASSERT_EQ(lineBreak.records.size(), 1u);
    EXPECT_EQ(lineBreak.records[0].strings, (std::vector<RawRecord::Text>{{2, "com.a"}}));
    EXPECT_EQ(lineBreak.records[0].varints, (std::vector<RawRecord::Varint>{{3, 300}}));

    for (const char* broken :
         {"a\rb", "a\u0085b", "a\u2028b", "a\u2029b", "\xED\xA0\x80", "\xC0\xAF"}) {
        SCOPED_TRACE(broken);
        const Parsed parsed(segment({RecordBody().text(1, broken).text(2, "x").number(3, now)}));
        ASSERT_EQ(parsed.records.size(), 1u);
        EXPECT_EQ(parsed.records[0].strings, (std::vector<RawRecord::Text>{{2, "x"}}));
    }

    // Ten-byte varints: the tenth byte gives bit 63; one more continuation ends the body.
    const Parsed tenBytes(segment({RecordBody().text(1, "x").varint(2, ~0ULL).number(3, now)}));
    ASSERT_EQ(tenBytes.records.size(), 1u);
    EXPECT_EQ(tenBytes.records[0].varints, (std::vector<RawRecord::Varint>{{2, ~0ULL}}));
    const std::string elevenBytes = bytes({0x10}) + std::string(10, char(0xFF)) + bytes({0x01});
    const Parsed eleven(
        segment({RecordBody().text(1, "x").number(3, now).raw(elevenBytes).text(4, "late")}));
    ASSERT_EQ(eleven.records.size(), 1u);
    EXPECT_EQ(eleven.records[0].strings.size(), 1u);
    EXPECT_TRUE(eleven.records[0].varints.empty());
}

TEST(BiomeReader, NormalizeEpoch) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::optional<double>> cases[] = {
        {1.7e9, 1.7e9},
        {1.7e12, 1.7e9},
        {7e8, 7e8 + 978'307'200.0},
        {1e12, 1e12},                   // exactly 1e12: seconds since 1970
        {1.2e9, 1.2e9 + 978'307'200.0}, // exactly 1.2e9: seconds since 2001
        {0.0, std::nullopt},
        {-5.0, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& [x, expected] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(reader::normalizeEpoch(x), expected);
    }
    EXPECT_EQ(seconds(timestampFromUnixSeconds(*reader::normalizeEpoch(7e8))),
              "2023-03-08T20:26:40Z");
    EXPECT_EQ(seconds(timestampFromUnixSeconds(*reader::normalizeEpoch(1.7e12))),
              "2023-11-14T22:13:20Z");
}

TEST(BiomeReader, EventTimesSkipImplausibleDoubles) {
    // The first double that passes gives the time; a record three days ahead is read
    // (it keeps its row) but gives no event.
    RecordBody mixed = RecordBody()
                           .text(1, "com.a")
                           .number(2, -1)
                           .number(3, now + 3 * 86'400.0)
                           .number(4, now - 10.5);
    const auto events = normalized({body({"com.future"}, now + 3 * 86'400.0), mixed});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rowID, 1);
    EXPECT_EQ(events[0].id, "d|com.a|1699999989");

    EXPECT_EQ(normalized({body({"com.a"}, now + 172'799.0)}).size(), 1u);
    EXPECT_EQ(normalized({body({"com.a"}, now + 172'800.0)}).size(), 0u);
}

TEST(BiomeReader, DeliveryPairing) {
    // A: UUID and a system agent; B one second later names the application.
    auto events = normalized(
        {body({uuidA, "usernotificationsd"}, now - 10), body({"com.apple.MobileSMS"}, now - 9)});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, "d|" + uuidA + "|1699999991");
    EXPECT_EQ(events[0].bundleID, "com.apple.MobileSMS");
    EXPECT_EQ(events[0].agent, "usernotificationsd");
    EXPECT_EQ(events[0].notificationUUID, uuidA);
    EXPECT_EQ(events[0].rowID, 1);

    UUIDMap map;
    normalized(
        {body({uuidA, "usernotificationsd"}, now - 10), body({"com.apple.MobileSMS"}, now - 9)},
        false, &map);
    EXPECT_EQ(map, (UUIDMap{{uuidA, "com.apple.MobileSMS"}}));

    // Three seconds apart: B stands alone, A is given up at the end of the file.
    events = normalized(
        {body({uuidA, "usernotificationsd"}, now - 10), body({"com.apple.MobileSMS"}, now - 7)});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, "d|com.apple.MobileSMS|1699999993");
    EXPECT_EQ(events[0].notificationUUID, "");
    EXPECT_EQ(events[1].id, "d|" + uuidA + "|1699999990");
    EXPECT_EQ(events[1].rowID, -1);
    EXPECT_EQ(events[1].bundleID, "unknown.app");
    EXPECT_EQ(events[1].agent, "usernotificationsd");

    // Two waiting deliveries in a row: only the second stays pending.
    events = normalized({body({uuidA, "BTMNotificationAgent"}, now - 10),
                         body({uuidB, "askpermissions"}, now - 10), body({"com.x"}, now - 9)});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].notificationUUID, uuidB);
    EXPECT_EQ(events[0].agent, "askpermissions");

    // A UUID with an application name makes an event at once and leaves the pending one.
    map.clear();
    events = normalized({body({uuidA, "_SYSTEM_CENTER_"}, now - 10),
                         body({uuidB, "com.apple.Mail"}, now - 10),
                         body({"com.x", "com.x.helper"}, now - 9)},
                        false, &map);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, "d|" + uuidB + "|1699999990");
    EXPECT_EQ(events[0].bundleID, "com.apple.Mail");
    EXPECT_EQ(events[0].agent, "com.apple.Mail");
    EXPECT_EQ(events[1].notificationUUID, uuidA);
    EXPECT_EQ(events[1].agent, "com.x.helper"); // its own second string differs
    EXPECT_EQ(map, (UUIDMap{{uuidA, "com.x"}, {uuidB, "com.apple.Mail"}}));

    // A second string without "." waits like an agent; a pending delivery 2 s away stays.
    events = normalized(
        {body({uuidA, "noDot"}, now - 10), body({"com.x"}, now - 8), body({"com.y"}, now - 9)});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].notificationUUID, "");
    EXPECT_EQ(events[1].notificationUUID, uuidA);
    EXPECT_EQ(events[1].agent, "noDot");
}

TEST(BiomeReader, UsageRecords) {
    UUIDMap map{{uuidA, "com.apple.MobileSMS"}};
    const auto events = normalized({RecordBody()
                                        .text(1, "com.other")
                                        .text(2, uuidA)
                                        .varint(3, 7)
                                        .varint(4, 9)
                                        .number(5, now - 5),
                                    body({"com.b"}, now - 4), body({uuidB}, now - 3)},
                                   true, &map);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id, "u|" + uuidA + "|1699999995|7|0");
    EXPECT_EQ(events[0].bundleID, "com.apple.MobileSMS");
    EXPECT_EQ(events[0].agent, "com.other");
    EXPECT_EQ(events[0].kind, NotificationRecord::Kind::interacted(7));
    EXPECT_EQ(events[1].id, "u||1699999996|0|1");
    EXPECT_EQ(events[1].bundleID, "com.b");
    EXPECT_EQ(events[1].kind, NotificationRecord::Kind::interacted(0));
    EXPECT_EQ(events[2].bundleID, "unknown.app");
    EXPECT_EQ(events[2].id, "u|" + uuidB + "|1699999997|0|2");
}

TEST(BiomeReader, IsUUID) {
    EXPECT_TRUE(reader::isUUID(uuidA));
    EXPECT_TRUE(reader::isUUID("xxxxxxxx-xxxx-xxxxxxxxxxxxxxxxxxxxxx"));
    EXPECT_FALSE(reader::isUUID(uuidA + "0"));
    EXPECT_FALSE(reader::isUUID(uuidA.substr(1)));
    EXPECT_FALSE(reader::isUUID("0F8E8C36_6B54-4C5B-9D3A-6F0A8E1B2C3D"));
    // Characters, not bytes.
    EXPECT_TRUE(reader::isUUID("通知通知通知通知-xxxx-xxxxxxxxxxxxxxxxxxxxxx"));
}

TEST(BiomeReader, FetchAllEventsOverBothStreams) {
    World world;
    // Files are read in name order; names beginning with "." and "tombstone" are not.
    world.files.put(delivery + "/2", segment({body({"com.late"}, now - 1)}));
    world.files.put(delivery + "/1", segment({body({uuidA, "usernotificationsd"}, now - 20)}));
    world.files.put(delivery + "/.1.partial", segment({body({"com.hidden"}, now - 30)}));
    world.files.put(delivery + "/tombstone", segment({body({"com.dead"}, now - 30)}));
    world.files.folders.insert(delivery + "/subfolder");
    world.files.put(
        usage + "/1",
        segment(
            {RecordBody().text(1, uuidA).text(2, "com.clicker").varint(3, 2).number(4, now - 10)}));
    world.files.put(delivery + "/3",
                    segment({body({uuidA + "", "com.apple.MobileSMS"}, now - 20)}));

    const auto result = world.fetch();
    ASSERT_EQ(result.events.size(), 4u);
    // Sorted by time, equal times in reading order: file 1's pending delivery (given up
    // as unknown, then named from the map), file 3's delivery, the usage, file 2.
    EXPECT_EQ(result.events[0].rowID, -1);
    EXPECT_EQ(result.events[0].bundleID, "com.apple.MobileSMS");
    EXPECT_EQ(result.events[0].agent, "usernotificationsd");
    EXPECT_EQ(result.events[1].id, "d|" + uuidA + "|1699999980");
    EXPECT_EQ(result.events[1].rowID, 0);
    EXPECT_EQ(result.events[2].bundleID, "com.apple.MobileSMS");
    EXPECT_EQ(result.events[2].kind, NotificationRecord::Kind::interacted(2));
    EXPECT_EQ(result.events[3].bundleID, "com.late");
    EXPECT_EQ(result.uuidToBundleID, (UUIDMap{{uuidA, "com.apple.MobileSMS"}}));
    for (const auto& e : result.events)
        EXPECT_EQ(e.firstSeenAt, world.clock.now());
}

TEST(BiomeReader, UnreadableFilesAndFoldersAreSkipped) {
    World world;
    world.files.put(delivery + "/1", segment({body({"com.a"}, now - 2)}));
    world.files.put(delivery + "/2", segment({body({"com.b"}, now - 1)}));
    world.files.failures[delivery + "/1"] = EIO;
    world.files.put(usage + "/1", segment({body({"com.c"}, now)}));
    // A file over the ceiling is skipped the same way, unread.
    world.files.put(usage + "/2", segment({body({"com.huge"}, now)}));
    world.files.claimedSizes[usage + "/2"] = reader::maxStreamFileBytes + 1;
    const auto result = world.fetch();
    ASSERT_EQ(result.events.size(), 2u);
    EXPECT_EQ(result.events[0].bundleID, "com.b");
    EXPECT_EQ(result.events[1].bundleID, "com.c");
}

namespace {

// Serves the files of a FakeFiles, each padded with zeros to `size` bytes and made afresh
// on every read, so that the reader alone holds the bytes it was given.
class PaddedFiles final : public platform::FileAccess {
public:
    PaddedFiles(const testworld::FakeFiles& files, std::size_t size) : files_(files), size_(size) {}
    platform::FolderListing listFolder(const std::string& path) const override {
        return files_.listFolder(path);
    }
    bool exists(const std::string& path) const override { return files_.exists(path); }
    platform::FileContents readFile(const std::string& path, std::size_t limit) const override {
        auto contents = files_.readFile(path, limit);
        if (contents.error == 0)
            contents.bytes.resize(size_, '\0');
        return contents;
    }
    int createFolders(const std::string& path) const override { return files_.createFolders(path); }
    int writeFileAtomically(const std::string& path, std::string_view bytes,
                            platform::FileSharing sharing) const override {
        return files_.writeFileAtomically(path, bytes, sharing);
    }
    int rename(const std::string& from, const std::string& to) const override {
        return files_.rename(from, to);
    }
    int removeFile(const std::string& path) const override { return files_.removeFile(path); }

private:
    const testworld::FakeFiles& files_;
    std::size_t size_;
};

// A "Vm…:" figure of /proc/self/status in kB, or -1.
long memoryFigure(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key + ":"))
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool underAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool underAddressSanitizer = false;
#endif

TEST(BiomeReader, HoldsOneFileAtATime) {
    if (underAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
    // Sixteen files of 4 MB: holding them all would take 64 MB at the peak.
    constexpr std::size_t fileSize = std::size_t(4) << 20, fileCount = 16;
    World world;
    for (std::size_t i = 0; i < fileCount; ++i)
        world.files.put(delivery + "/" + std::to_string(10 + i),
                        segment({body({"com.app" + std::to_string(i)}, now - double(i))}));
    const PaddedFiles files(world.files, fileSize);
    // Writing 5 there starts the peak resident size ("VmHWM") afresh.
    if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush))
        GTEST_SKIP() << "cannot reset the peak resident size";
    const long before = memoryFigure("VmRSS");
    const auto result = reader::fetchAllEvents({files, world.clock, home});
    const long peak = memoryFigure("VmHWM");
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().events.size(), fileCount);
    EXPECT_EQ(result.value().events.back().bundleID, "com.app0");
    ASSERT_GT(before, 0);
    // One file and the scan's own tables (about three times the file) fit well within
    // half of the folder.
    EXPECT_LT(std::size_t(peak - before) * 1024, fileSize * fileCount / 2)
        << "peak " << peak << " kB, before " << before << " kB";
}

TEST(BiomeReader, ProbeAccess) {
    const std::string root = pelmora::streamsRootIn(home);
    struct Case {
        const char* name;
        std::function<void(testworld::FakeFiles&)> build;
        DBAccessStatus status;
    };
    const Case cases[] = {
        {"data in one stream", [](auto& f) { f.put(delivery + "/1", "x"); },
         DBAccessStatus::granted},
        {"only tombstone and hidden files",
         [](auto& f) {
             f.put(delivery + "/tombstone", "x");
             f.put(usage + "/.DS_Store", "x");
         },
         DBAccessStatus::notFound},
        {"one folder denied, the other with data",
         [](auto& f) {
             f.put(delivery + "/1", "x");
             f.failures[usage] = EACCES;
         },
         DBAccessStatus::denied},
        {"operation not permitted", [](auto& f) { f.failures[delivery] = EPERM; },
         DBAccessStatus::denied},
        {"no stream folders, the root is there", [root](auto& f) { f.folders.insert(root); },
         DBAccessStatus::notFound},
        {"root unreadable", [root](auto& f) { f.failures[root] = EACCES; }, DBAccessStatus::denied},
        // Pelmora's own folder (the archive) without streams: nothing recorded yet.
        {"only the archive's folder", [](auto& f) { f.put(home + "/Pelmora/history.json", "x"); },
         DBAccessStatus::notFound},
        // Where an earlier version kept the streams counts for nothing here.
        {"only the earlier place",
         [](auto& f) {
             f.put(pelmora::earlierStreamFolder(home, "Notification.Delivery") + "/1", "x");
         },
         DBAccessStatus::notFound},
        {"nothing at all", [](auto&) {}, DBAccessStatus::notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testworld::FakeFiles files;
        testsupport::ManualTime clock;
        c.build(files);
        const reader::Environment environment{files, clock, home};
        EXPECT_EQ(reader::probeAccess(environment), c.status);
        const auto fetched = reader::fetchAllEvents(environment);
        if (c.status == DBAccessStatus::granted) {
            EXPECT_TRUE(fetched.ok());
        } else {
            ASSERT_FALSE(fetched.ok());
            const int code = c.status == DBAccessStatus::denied ? 257 : 4;
            EXPECT_EQ(fetched.error().code, code);
            EXPECT_EQ(fetched.error().localizedDescription(),
                      code == 257 ? "没有读取通知事件流的权限。" : "找不到通知事件流。");
        }
    }
}

TEST(BiomeReader, RealFolderWithoutPermissionIsDenied) {
    testsupport::TempDir dir;
    const platform::LinuxFileAccess files;
    testsupport::ManualTime clock;
    const std::string usageFolder = pelmora::streamFolder(dir.str(), "Notification.Usage");
    dir.write("Pelmora/streams/Notification.Delivery/local/1", segment({body({"com.a"}, now)}));
    dir.make("Pelmora/streams/Notification.Usage/local");
    ASSERT_EQ(usageFolder, dir.str() + "/Pelmora/streams/Notification.Usage/local");
    ASSERT_EQ(chmod(usageFolder.c_str(), 0), 0);
    // The temporary folder must be reachable for the unprivileged child.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const reader::Environment environment{files, clock, dir.str()};
    const auto child = testsupport::runUnprivileged(
        [&] { return reader::probeAccess(environment) == DBAccessStatus::denied ? 0 : 1; });
    EXPECT_EQ(child.exitStatus, 0);
    // Readable again, both folders count: data was seen.
    ASSERT_EQ(chmod(usageFolder.c_str(), 0755), 0);
    EXPECT_EQ(reader::probeAccess(environment), DBAccessStatus::granted);
}

TEST(BiomeReader, PipesAndFoldersAmongStreamFilesAreSkippedWithoutWaiting) {
    testsupport::TempDir dir;
    const platform::LinuxFileAccess files;
    testsupport::ManualTime clock;
    const std::string folder = pelmora::streamFolder(dir.str(), "Notification.Delivery");
    dir.write("Pelmora/streams/Notification.Delivery/local/2", segment({body({"com.a"}, now)}));
    dir.make("Pelmora/streams/Notification.Delivery/local/1");
    ASSERT_EQ(mkfifo((folder + "/0").c_str(), 0600), 0); // nobody ever writes to it
    const auto result = reader::fetchAllEvents({files, clock, dir.str()});
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().events.size(), 1u);
    EXPECT_EQ(result.value().events[0].bundleID, "com.a");
}

// A stream file that is a symbolic link (to /etc/shadow, say) would put another file's
// lines into the dump and the archive: it is skipped, and its path is given back to be
// named.
TEST(BiomeReader, SymbolicLinksAmongStreamFilesAreSkippedAndNamed) {
    testsupport::TempDir dir;
    const platform::LinuxFileAccess files;
    testsupport::ManualTime clock;
    const std::string folder = pelmora::streamFolder(dir.str(), "Notification.Delivery");
    std::filesystem::create_directories(folder);
    dir.write(std::filesystem::relative(folder, dir.path()).string() + "/2",
              segment({body({"com.a"}, now)}));
    dir.write("elsewhere", segment({body({"com.secret"}, now)}));
    std::filesystem::create_symlink(dir.path() / "elsewhere", folder + "/1");
    const auto result = reader::fetchAllEvents({files, clock, dir.str()});
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().events.size(), 1u);
    EXPECT_EQ(result.value().events[0].bundleID, "com.a");
    EXPECT_EQ(result.value().skippedLinks, std::vector<std::string>{folder + "/1"});
}
