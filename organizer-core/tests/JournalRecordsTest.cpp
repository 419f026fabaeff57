// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/JournalRecords.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace desktop;

namespace {

// Checks that a batch of moves survives being written as JSON and read back, and that damaged text
// is refused instead of being read as something close. Most tests go through writeBatch and
// readBatch and compare whole batches or single fields; the rest cover the parts a record is built
// from: folder URLs, batch ids and timestamps. This sample supplies values that a careless writer
// or reader would alter, and the tests change single fields of it before writing it again.
MoveBatch sampleBatch() {
    MoveBatch batch;
    batch.id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    batch.createdAt = {734'000'000.25};
    batch.root = "/home/林/My Desktop";
    // The inode is 2^64 - 1, which a double cannot hold exactly, so a reader that passed integers
    // through double would change it. The device is negative and close to the lower end of 32
    // bits.
    batch.identity = {-2'147'483'000, std::numeric_limits<std::uint64_t>::max(), -5, 999'999'999};
    batch.items = {
        {"报告 1.pdf",
         "文档",
         {1.5},
         1234,
         false,
         false,
         {2049, 18'446'744'073'709'551'000u, 1, 2}},
        {"a \"quoted\"\\name", "2024-03", {-3.75}, 0, true, false, {7, 8, 0, 0}},
    };
    batch.moved = 1;
    batch.isRestored = false;
    return batch;
}

} // namespace

TEST(JournalRecords, BatchSurvivesTheJournalExactly) {
    MoveBatch batch = sampleBatch();
    auto back = readBatch(writeBatch(batch));
    ASSERT_TRUE(back) << back.error().description();
    EXPECT_EQ(*back, batch);

    // The second round covers what the sample leaves out: an absent moved count, both flags set
    // and a list of created folders.
    batch.moved.reset();
    batch.isRestored = true;
    batch.watched = true;
    batch.createdFolders = {"桌面分类", "桌面分类/文档"};
    back = readBatch(writeBatch(batch));
    ASSERT_TRUE(back) << back.error().description();
    EXPECT_EQ(*back, batch);
}

TEST(JournalRecords, WritesCompactJsonInDeclaredKeyOrder) {
    MoveBatch batch;
    batch.id = "00000000-0000-4000-8000-000000000000";
    batch.createdAt = {1.5};
    batch.root = "/tmp/a b";
    batch.identity = {1, 2, 3, 4};
    batch.items = {{"x.txt", "文档", {2}, 5, false, false, {1, 9, 3, 4}}};
    // The unset moved count, the watched flag and the empty list of created folders leave no key
    // behind. Whole times are written without a fraction, so {2} becomes 2, and the root gains a
    // trailing slash.
    EXPECT_EQ(writeBatch(batch),
              R"({"id":"00000000-0000-4000-8000-000000000000","createdAt":1.5,)"
              R"("root":"file:///tmp/a%20b/","identity":{"device":1,"inode":2,"birthSeconds":3,)"
              R"("birthNanoseconds":4},"items":[{"name":"x.txt","group":"文档","modified":2,)"
              R"("bytes":5,"isDirectory":false,"conflict":false,"identity":{"device":1,"inode":9,)"
              R"("birthSeconds":3,"birthNanoseconds":4}}],"isRestored":false})");
}

TEST(JournalRecords, ReadsAnyKeyOrderAndIgnoresUnknownKeys) {
    // The unknown keys sit at the top level and inside identity, and one holds an array, so
    // skipping has to work at both depths and for nested values.
    const auto batch = readBatch(
        R"({"isRestored":true,"extra":[1,2],"items":[],"identity":{"birthNanoseconds":0,)"
        R"("birthSeconds":0,"inode":1,"device":2,"future":null},"root":"file://localhost/x/",)"
        R"("createdAt":10,"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"})");
    ASSERT_TRUE(batch) << batch.error().description();
    // The host "localhost" counts as no host, and the trailing slash of the URL is dropped from
    // the path.
    EXPECT_EQ(batch->root, "/x");
    EXPECT_EQ(batch->moved, std::nullopt); // absent, not zero
    EXPECT_TRUE(batch->isRestored);
    EXPECT_EQ(batch->identity, (FileIdentity{2, 1, 0, 0}));
}

TEST(JournalRecords, RejectsDamagedRecords) {
    const std::string identity = R"({"device":1,"inode":2,"birthSeconds":3,"birthNanoseconds":4})";
    const std::string item =
        R"({"name":"a","group":"b","modified":1,"bytes":2,"isDirectory":false,)"
        R"("conflict":false,"identity":)" +
        identity + "}";
    // The fields begin with their own comma because they continue the object after identity.
    auto batchWith = [&](const std::string& fields) {
        return R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","createdAt":0,"root":"file:///r/","identity":)" +
               identity + fields + "}";
    };
    // Each record is spoiled in one respect. The device 4294967296 is 2^32, which would turn into
    // 0 if it were cut to 32 bits. The bad byte in the last case sits in an unknown key, so even
    // text that is otherwise ignored has to be valid UTF-8.
    const std::pair<const char*, std::string> cases[] = {
        {"no isRestored", batchWith(R"(,"items":[])")},
        {"no items", batchWith(R"(,"isRestored":false)")},
        {"negative inode",
         R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","createdAt":0,"root":"file:///r/","identity":{"device":1,"inode":-2,)"
         R"("birthSeconds":3,"birthNanoseconds":4},"items":[],"isRestored":false})"},
        {"device beyond 32 bits",
         R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","createdAt":0,"root":"file:///r/","identity":{"device":4294967296,"inode":2,)"
         R"("birthSeconds":3,"birthNanoseconds":4},"items":[],"isRestored":false})"},
        {"fractional size",
         batchWith(R"(,"items":[{"name":"a","group":"b","modified":1,"bytes":2.5,)"
                   R"("isDirectory":false,"conflict":false,"identity":)" +
                   identity + R"(}],"isRestored":false)")},
        {"item without identity",
         batchWith(R"(,"items":[{"name":"a","group":"b","modified":1,"bytes":2,)"
                   R"("isDirectory":false,"conflict":false}],"isRestored":false)")},
        {"string for a flag", batchWith(R"(,"items":[],"isRestored":"false")")},
        {"moved as text", batchWith(R"(,"items":[],"moved":"3","isRestored":false)")},
        {"root not a file URL",
         R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","createdAt":0,"root":"/r","identity":)" +
             identity + R"(,"items":[],"isRestored":false})"},
        {"not an object", "[1,2]"},
        {"id in lower case",
         R"({"id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","createdAt":0,"root":"file:///r/",)"
         R"("identity":)" +
             identity + R"(,"items":[],"isRestored":false})"},
        {"truncated", batchWith(R"(,"items":[)" + item)},
        {"invalid UTF-8", batchWith(",\"items\":[],\"isRestored\":false,\"x\":\"\xff\"")},
    };
    for (const auto& [what, text] : cases)
        EXPECT_FALSE(readBatch(text)) << what;
    // The same building blocks without damage do read back. Without this check, a mistake in the
    // shared text could make all the refusals above pass for the wrong reason.
    EXPECT_TRUE(readBatch(batchWith(R"(,"items":[)" + item + R"(],"isRestored":false)")));
}

TEST(JournalRecords, FolderUrlsArePercentEncodedAndReadBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/me/Desktop", "file:///home/me/Desktop/"},
        {"/home/me/My Desktop", "file:///home/me/My%20Desktop/"},
        {"/home/林/桌面", "file:///home/%E6%9E%97/%E6%A1%8C%E9%9D%A2/"},
        {"/a%b?c#d", "file:///a%25b%3Fc%23d/"},
        {"/bytes\xff\x01", "file:///bytes%FF%01/"}, // not UTF-8, still a valid URL
        {"/", "file:///"},
    };
    // Bytes are escaped one at a time, so 林 with its three UTF-8 bytes becomes %E6%9E%97. The root
    // folder keeps its single slash and does not get a second one.
    for (const auto& [path, url] : cases) {
        EXPECT_EQ(folderURL(path), url);
        EXPECT_EQ(pathFromFileURL(url), path) << url;
    }
    // Refused are another scheme, a relative path, a foreign host, an escape cut short, one that
    // is not hexadecimal, an encoded NUL and a bare question mark.
    for (const char* bad : {"http://x/", "file:relative", "file://host/x", "file:///a%2",
                            "file:///a%zz", "file:///a%00b", "file:///a?b"})
        EXPECT_EQ(pathFromFileURL(bad), std::nullopt) << bad;
    EXPECT_EQ(pathFromFileURL(std::string_view("file:///a\0b", 11)), std::nullopt);
}

TEST(JournalRecords, BatchIdsAreUpperCaseVersion4Uuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = newBatchId();
        ASSERT_EQ(canonicalBatchId(id), id) << id; // already canonical
        // Index 14 opens the third group, after 8 + 1 + 4 + 1 characters, and holds the UUID
        // version. Index 19 opens the fourth, whose top two bits are 10, which leaves 8, 9, A or
        // B.
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    // Lower case is accepted here and raised to upper case, whereas readBatch refuses a record
    // whose id is in lower case.
    EXPECT_EQ(canonicalBatchId("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"),
              "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    for (const char* bad :
         {"", "../../etc/passwd", "0FE874A01A84C971FD8BF532C7E2276A",
          "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FG", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9/",
          "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F}"})
        EXPECT_EQ(canonicalBatchId(bad), std::nullopt) << bad;
}

TEST(JournalRecords, TimestampsCountFrom2001) {
    // 978307200 is 2001-01-01 00:00 UTC in Unix time, the zero of the stored seconds.
    EXPECT_EQ(Timestamp::fromUnix(978'307'200, 0).sinceReferenceDate, 0.0);
    EXPECT_EQ(Timestamp::fromUnix(978'307'201, 500'000'000).sinceReferenceDate, 1.5);
    const Timestamp t = Timestamp::fromUnix(1'700'000'000, 123'000'000);
    EXPECT_EQ(t.unixSeconds(), 1'700'000'000);
    EXPECT_NEAR(Timestamp::fromInstant(t.instant()).sinceReferenceDate, t.sinceReferenceDate, 1e-6);
    // Half a second before the reference is 978307199.5. Cutting the -0.5 towards zero first would
    // give 978307200, one second too late.
    EXPECT_EQ(Timestamp{-0.5}.unixSeconds(), 978'307'199); // rounded down
}

TEST(JournalRecords, TimesComeBackToTheLastBit) {
    // File times with nanoseconds, as scans record them: the shortest text of each reads
    // back as the very same double, so a record read and written again never drifts.
    std::mt19937_64 random(20261218);
    MoveBatch batch = sampleBatch();
    batch.items.resize(1);
    for (int i = 0; i < 20'000; ++i) {
        // Spans -500000000 to 3499999999, roughly the years 1954 to 2080, so times on both sides
        // of 1970 and 2001 occur.
        const std::int64_t seconds = std::int64_t(random() % 4'000'000'000) - 500'000'000;
        const Timestamp t = Timestamp::fromUnix(seconds, std::int64_t(random() % 1'000'000'000));
        batch.createdAt = t;
        // Random bits reach tiny, huge and negative doubles that real file times would not.
        batch.items[0].modified = Timestamp{std::bit_cast<double>(random())};
        // About one pattern in 2048 is an infinity or a NaN. JSON has no number for these, and a
        // NaN would not equal itself, so such rounds are skipped.
        if (!std::isfinite(batch.items[0].modified.sinceReferenceDate))
            continue;
        const auto back = readBatch(writeBatch(batch));
        ASSERT_TRUE(back) << back.error().description();
        ASSERT_EQ(back->createdAt, batch.createdAt) << writeBatch(batch);
        ASSERT_EQ(back->items[0].modified, batch.items[0].modified) << writeBatch(batch);
    }
}

TEST(JournalRecords, NumbersBeyondTheirFieldsAreDamage) {
    const std::string identity = R"({"device":1,"inode":2,"birthSeconds":3,"birthNanoseconds":4})";
    // The numbers come in as text because several of them fit no C++ type that could carry them
    // here.
    auto batchWith = [&](const std::string& createdAt, const std::string& modified,
                         const std::string& bytes) {
        return R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","createdAt":)" + createdAt +
               R"(,"root":"file:///r/","identity":)" + identity +
               R"(,"items":[{"name":"a","group":"b","modified":)" + modified + R"(,"bytes":)" +
               bytes + R"(,"isDirectory":false,"conflict":false,"identity":)" + identity +
               R"(}],"isRestored":false})";
    };
    // Each value would otherwise slip in as a different one: 1e400 as infinity, 1e-400 as zero,
    // and 18446744073709551616, which is 2^64, as 0 after wrapping.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a time beyond any double", batchWith("1e400", "1", "2")},
        {"a negative time beyond any double", batchWith("1", "-1e309", "2")},
        {"a time too small for any double", batchWith("1e-400", "1", "2")},
        {"a size beyond 64 bits", batchWith("1", "1", "18446744073709551616")},
        {"a size beyond any double", batchWith("1", "1", "1e999")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(readBatch(c.text)) << c.what;
    // The outermost values that still fit are accepted: the largest double, the smallest negative
    // step below zero and the largest signed 64-bit size.
    const auto edge =
        readBatch(batchWith("1.7976931348623157e308", "-5e-324", "9223372036854775807"));
    ASSERT_TRUE(edge) << edge.error().description();
    EXPECT_EQ(edge->createdAt.sinceReferenceDate, std::numeric_limits<double>::max());
    // As a double this size would round up to 2^63, which no longer fits, so equality shows that
    // it was read as an integer.
    EXPECT_EQ(edge->items[0].bytes, std::numeric_limits<std::int64_t>::max());
}
