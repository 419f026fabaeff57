// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's stream files: where they go, how they are named and split, how often
// they are written, and what happens when they cannot be written.

#include "pelmora-recorder/StreamFiles.h"
#include "notification-core/BiomeReader.h"
#include "notification-core/tests/SameRecords.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"
#include "testsupport/reference/ReferenceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// 2023-11-15 06:13:20 in Asia/Shanghai, the tests' time zone.
const Instant start{std::chrono::seconds(1'700'000'000)};
// Shared by deliveries and interactions in these tests. The cut-append test also looks for it as
// the first string of a delivery's first record.
const std::string uuid = "5F0C7A8E-1B2C-4D3E-8F40-516273849ABC";

// Directory order is unspecified, so the names are sorted before tests index them or compare them
// with a list. With the error code passed, a folder that is missing or cannot be opened gives an
// empty list instead of an exception.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Reads through the real file access and the reader, so a test sees what is on disk and not what
// the writer holds in memory. A failed read comes back as an empty list, which is why callers
// check the number of events before they index them.
std::vector<NotificationRecord> readBack(const std::string& home, Instant now) {
    const platform::LinuxFileAccess access;
    testsupport::ManualTime clock(now);
    auto result = BiomeReader::fetchAllEvents({access, clock, home});
    return result.ok() ? result.value().events : std::vector<NotificationRecord>();
}

// Counts deliveries as the reader joins them, not records: one delivery is written as two records
// but counts once here. Interactions are left out.
std::size_t deliveryCount(const std::string& home, Instant now) {
    const auto events = readBack(home, now);
    return std::size_t(std::count_if(events.begin(), events.end(),
                                     [](const auto& e) { return !e.kind.isInteraction(); }));
}

// The sink keeps a pointer to this object, so a Reports must outlive the StreamFiles it is given
// to and must not be moved meanwhile. The tests declare it first, so it is destroyed last.
struct Reports {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

TEST(StreamFiles, OneFilePerStreamAndDayNamedByTimeInPrivateFolders) {
    testsupport::TempDir dir("recorder-files");
    // A new user's data folder does not exist yet: it is made too, 0700.
    const std::string home = dir.str() + "/.local/share";
    // The arguments are the data folder, how long files are kept, the file calls and the report
    // sink. With nullptr for the calls, files are still written to disk; an empty sink is
    // accepted.
    StreamFiles files({home, std::chrono::hours(24 * 30), nullptr, {}});
    files.delivery(start, uuid, "org.example.A", "A");
    files.interaction(start + 2s, uuid, "org.example.A", ActionCode::dismissed);
    // 24 hours later is 06:13:20 on the next local day, so this delivery has to begin a second
    // file in its stream.
    files.delivery(start + 24h, "6F0C7A8E-1B2C-4D3E-8F40-516273849ABC", "org.example.B", "B");
    files.flush(start + 24h);

    const fs::path delivery = StreamFiles::folderPath(home, StreamFiles::deliveryStream);
    const fs::path usage = StreamFiles::folderPath(home, StreamFiles::usageStream);
    const auto deliveryNames = names(delivery);
    ASSERT_EQ(deliveryNames.size(), 2u);
    // A name is the time of the file's first record in microseconds since 1970. 1,700,000,000 s
    // gives 1700000000000000, and 86,400 s more gives 1700086400000000. The usage file starts with
    // the interaction two seconds in, so its name ends in 2000000 and differs from the delivery
    // file's.
    EXPECT_EQ(deliveryNames[0], "1700000000000000");
    EXPECT_EQ(deliveryNames[1], "1700086400000000");
    EXPECT_EQ(names(usage), std::vector<std::string>{"1700000002000000"});

    EXPECT_EQ(delivery, fs::path(home) / "Pelmora/streams/Notification.Delivery/local");
    // Climbs from the innermost folder to the temporary one, which is left out, so .local and
    // share are checked as well as the recorder's own folders. The loop ends because home lies
    // below dir.
    for (fs::path p = delivery; p != dir.path(); p = p.parent_path())
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
    EXPECT_EQ(fs::status(delivery / deliveryNames[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const auto events = readBack(home, start + 24h);
    // Two deliveries and one interaction, in order of time across both streams. The count is
    // asserted because the lines below index the list.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].bundleID, "org.example.A");
    EXPECT_EQ(events[1].bundleID, "org.example.A");
    EXPECT_EQ(events[1].kind.actionCode, 2u);
    EXPECT_EQ(events[2].bundleID, "org.example.B");
}

TEST(StreamFiles, ANewStartBeginsANewFileAndLeavesTheOldOne) {
    testsupport::TempDir dir("recorder-files");
    const fs::path delivery = StreamFiles::folderPath(dir.str(), StreamFiles::deliveryStream);
    {
        // The inner block destroys the first writer before the second one is made, as when the
        // recorder stops and starts again.
        StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
        files.delivery(start, uuid, "org.example.A", "A");
        files.flush(start);
    }
    // Taken after the first writer is gone, so a change seen later can come only from the second
    // one.
    const auto before = fs::last_write_time(delivery / "1700000000000000");
    StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
    // The clock went back: the new file still sorts after the old one.
    files.delivery(start, "6F0C7A8E-1B2C-4D3E-8F40-516273849ABC", "org.example.B", "B");
    files.flush(start);
    // The new file would get the name 1700000000000000 from its time, but that is taken, so it
    // gets one microsecond more. Names of equal length sort as text in order of time.
    EXPECT_EQ(names(delivery), (std::vector<std::string>{"1700000000000000", "1700000000000001"}));
    EXPECT_EQ(fs::last_write_time(delivery / "1700000000000000"), before);
    EXPECT_EQ(deliveryCount(dir.str(), start), 2u);
}

// The real calls, counting the syncs of files (not of folders).
struct CountedSyncs : platform::FileCalls {
    // Mutable because the file calls are const, and the test reads the count from outside.
    mutable int fileSyncs = 0;
    int fsync(int fd) const override {
        // Folders are synced through descriptors too, so the kind of file is looked up first;
        // counting folder syncs would upset the exact numbers expected below. The real sync still
        // follows.
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            ++fileSyncs;
        return FileCalls::fsync(fd);
    }
};

// Writing and syncing are checked apart: the delivery count shows what a reader can see already,
// fileSyncs what has been forced to disk. A sync happens at once if the last one is a second or
// more ago; otherwise it waits, and nextDue tells the caller when to call writeDue.
TEST(StreamFiles, EveryRecordIsReadableAtOnceAndMadeDurableAtMostASecondLate) {
    testsupport::TempDir dir("recorder-files");
    CountedSyncs calls;
    StreamFiles files({dir.str(), std::chrono::hours(24 * 30), &calls, {}});
    files.delivery(start, uuid, "org.example.A", "A");
    EXPECT_EQ(deliveryCount(dir.str(), start), 1u);
    EXPECT_EQ(calls.fileSyncs, 1); // the first record at once
    files.delivery(start + 200ms, "00000000-0000-4000-8000-000000000002", "org.example.B", "");
    files.delivery(start + 400ms, "00000000-0000-4000-8000-000000000003", "org.example.C", "");
    // Both new records can be read although neither has been synced: the count of syncs stays at
    // 1.
    EXPECT_EQ(deliveryCount(dir.str(), start), 3u);
    EXPECT_EQ(calls.fileSyncs, 1);
    ASSERT_TRUE(files.nextDue().has_value());
    // The second runs from the last sync, at start, not from the first waiting record; that would
    // give start + 1.2 s.
    EXPECT_EQ(*files.nextDue(), start + 1s);
    files.writeDue(start + 900ms);
    EXPECT_EQ(calls.fileSyncs, 1);
    files.writeDue(start + 1s);
    // One sync covers both waiting records, and afterwards nothing is due.
    EXPECT_EQ(calls.fileSyncs, 2);
    EXPECT_FALSE(files.nextDue().has_value());
    // After a quiet second the next record is synced as it is written.
    files.delivery(start + 2s, "00000000-0000-4000-8000-000000000004", "org.example.D", "");
    EXPECT_EQ(calls.fileSyncs, 3);
    EXPECT_FALSE(files.nextDue().has_value());
    // Half a second after the sync at 2 s, so this record waits until 3 s. The flush at 2.6 s
    // syncs it without waiting, which makes the fourth sync.
    files.delivery(start + 2500ms, "00000000-0000-4000-8000-000000000005", "org.example.E", "");
    files.flush(start + 2600ms);
    EXPECT_EQ(calls.fileSyncs, 4);
    EXPECT_EQ(deliveryCount(dir.str(), start + 3s), 5u);
}

// Binary, so that zero bytes and line ends come through unchanged. A file that cannot be opened
// gives an empty string.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parses the same bytes with the recorder's usual reader and with the reference one. Used on files
// left by cuts and failed writes too, where two readers could easily stop at different places.
void expectReadersAgree(const std::string& bytes, const std::string& what) {
    const auto fast = BiomeReader::parseSegment(bytes);
    const auto literal = reference::parseSegment(bytes);
    EXPECT_TRUE(testworld::sameRecords(fast, literal)) << what;
}

// An interaction is one record, so each write of the usage stream is one record: the
// file after each of three writes, as the writer left it.
std::vector<std::string> threeWrites(const std::string& home) {
    const fs::path file = fs::path(StreamFiles::folderPath(home, StreamFiles::usageStream)) /
                          StreamFiles::fileName(start);
    // The file is read while the writer is still open, so these states show what each write
    // leaves, with nothing added when the writer is destroyed. The first interaction is at start,
    // which gives the file the name looked up above.
    std::vector<std::string> states;
    StreamFiles files({home, std::chrono::hours(24 * 30), nullptr, {}});
    // The middle key is 255 characters long, so the records differ widely in size and an append is
    // tested after both a short and a long one.
    const std::string keys[] = {"org.example.A", std::string(255, 'k'), "org.example.C"};
    for (int i = 0; i < 3; ++i) {
        files.interaction(start + i * 1s, uuid, keys[i], ActionCode(i));
        states.push_back(contentsOf(file));
    }
    return states;
}

TEST(StreamFiles, AppendsLeaveTheBytesOfAFileWrittenWhole) {
    testsupport::TempDir dir("recorder-files");
    const auto states = threeWrites(dir.str());
    // The tail is the run of zero bytes that closes a file. The next record is written over it and
    // a new tail follows, so a file between writes ends in exactly one tail.
    const std::size_t tail = SegmentWriter::tailSize;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const std::string& file = states[i];
        SCOPED_TRACE(i);
        // Header, whole records, a zero tail, and each write continues the one before.
        EXPECT_EQ(SegmentWriter::wholeRecordsEnd(file) + tail, file.size());
        EXPECT_EQ(file.substr(file.size() - tail), std::string(tail, '\0'));
        if (i > 0) {
            // The old tail is left out of the comparison because the next record replaces it;
            // everything before it must stay byte for byte.
            const std::size_t kept = states[i - 1].size() - tail;
            EXPECT_EQ(file.compare(0, kept, states[i - 1], 0, kept), 0);
        }
        EXPECT_EQ(BiomeReader::parseSegment(file).size(), i + 1);
        expectReadersAgree(file, "after write " + std::to_string(i));
    }
}

TEST(StreamFiles, AnAppendCutShortByACrashIsCutAwayAtTheNextStart) {
    testsupport::TempDir dir("recorder-files");
    const auto states = threeWrites(dir.str());
    const fs::path folder = StreamFiles::folderPath(dir.str(), StreamFiles::usageStream);
    const fs::path file = folder / StreamFiles::fileName(start);
    // Two records before the interrupted write, three after it. Because the longer file begins
    // with the shorter one's records, a prefix of it is what a write stopped part-way leaves
    // behind.
    const std::string& before = states[1];
    const std::string& after = states[2];
    // The third write stopped after any number of its bytes: what it wrote lies over the
    // old tail, the rest of which is still there.
    for (std::size_t length = before.size() - SegmentWriter::tailSize; length < after.size();
         ++length) {
        SCOPED_TRACE(length);
        std::string cut = after.substr(0, length);
        // While the new bytes do not yet reach the old end, the file keeps its old size and the
        // remainder is still zeros from the old tail. Past that point the file simply ends where
        // the write stopped.
        if (cut.size() < before.size())
            cut.append(before.size() - cut.size(), '\0');
        expectReadersAgree(cut, "cut short");
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the next writer opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << cut;
        Reports reports;
        // Making the writer is enough to put the file right; no record is written before the
        // contents are compared.
        StreamFiles next({dir.str(), std::chrono::hours(24 * 30), nullptr, reports.sink()});
        // The record is whole once its padding is there; only the tail was missing then.
        const bool whole = length >= after.size() - SegmentWriter::tailSize;
        EXPECT_EQ(contentsOf(file), whole ? after : before);
        // Cut before its first byte, the file is the whole one of two records.
        EXPECT_EQ(reports.lines.size(), cut == before || cut == after ? 0u : 1u);
    }
    fs::remove_all(folder);
    // A delivery's write is two records: cut in the second, the first stays.
    fs::create_directories(folder);
    const fs::path delivery =
        fs::path(StreamFiles::folderPath(dir.str(), StreamFiles::deliveryStream)) /
        StreamFiles::fileName(start);
    std::string one;
    {
        StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
        files.delivery(start, uuid, "org.example.A", "A");
        one = contentsOf(delivery);
    }
    // The single record expected below shows that nine bytes reach past the tail and into the
    // second record.
    std::ofstream(delivery, std::ios::binary | std::ios::trunc) << one.substr(0, one.size() - 9);
    StreamFiles next({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
    const std::string repaired = contentsOf(delivery);
    // Without this, a file smaller than the tail would make the unsigned subtraction below wrap
    // round, and one of header and tail alone would hold no record to compare.
    ASSERT_GT(repaired.size(), SegmentWriter::headerSize + SegmentWriter::tailSize);
    const std::size_t kept = repaired.size() - SegmentWriter::tailSize;
    EXPECT_EQ(repaired, one.substr(0, kept) + std::string(SegmentWriter::tailSize, '\0'));
    const auto records = BiomeReader::parseSegment(repaired);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strings.at(0).value, uuid);

    // Made, and the crash came before the first write: nothing of it stays.
    for (const std::size_t made : {std::size_t(0), std::size_t(20)}) {
        // One second later than the other file, so the unfinished one stands beside it and the
        // first is not touched.
        const fs::path newer = delivery.parent_path() / StreamFiles::fileName(start + 1s);
        std::ofstream(newer, std::ios::binary) << one.substr(0, made);
        StreamFiles again({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
        EXPECT_FALSE(fs::exists(newer)) << made;
    }
    expectReadersAgree(repaired, "repaired");
}

TEST(StreamFiles, DamageThatNoCutAppendExplainsIsLeftAsItIs) {
    testsupport::TempDir dir("recorder-files");
    const std::string whole = threeWrites(dir.str())[2];
    const fs::path file = fs::path(StreamFiles::folderPath(dir.str(), StreamFiles::usageStream)) /
                          StreamFiles::fileName(start);
    // The first case puts 5000 foreign bytes at offset 40, far more than one append. The second
    // also ends 12 bytes early, so it looks cut short, but its first eight bytes are not the
    // writer's. The third is as short as an unfinished new file, yet is not the beginning of one,
    // unlike the 0 and 20 bytes removed in the test above.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"more than one append's bytes after the whole records",
         whole.substr(0, 40) + std::string(5000, 'x') + whole.substr(40)},
        {"another header", "XXXXXXXX" + whole.substr(8, whole.size() - 20)},
        {"shorter than a header, not this writer's", "notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        StreamFiles next({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
        EXPECT_EQ(contentsOf(file), c.bytes);
    }
}

TEST(StreamFiles, ALinkedFolderDropsRecordsSaysSoOnceAndWritesNothingThere) {
    testsupport::TempDir dir("recorder-files");
    const std::string home = dir.str() + "/data";
    fs::create_directories(home);
    fs::create_directories(dir.str() + "/elsewhere");
    fs::create_directory_symlink(dir.str() + "/elsewhere", home + "/Pelmora");
    Reports reports;
    StreamFiles files({home, std::chrono::hours(24 * 30), nullptr, reports.sink()});
    files.delivery(start, uuid, "org.example.A", "A");
    files.delivery(start + 2s, uuid, "org.example.A", "A");
    files.interaction(start + 3s, uuid, "org.example.A", ActionCode::defaultAction);
    files.flush(start + 3s);

    // Two deliveries of two records each and one interaction of one record: 2 × 2 + 1 = 5.
    EXPECT_EQ(files.droppedRecords(), 5u);
    EXPECT_TRUE(fs::is_empty(dir.str() + "/elsewhere"));
    ASSERT_EQ(reports.lines.size(), 2u); // one per stream
    EXPECT_NE(reports.lines[0].find("Notification.Delivery"), std::string::npos);
    // The link is refused where it is met, not followed.
    EXPECT_NE(reports.lines[0].find(std::string("/Notification.Delivery/local/1700000000000000：") +
                                    std::strerror(ENOTDIR)),
              std::string::npos)
        << reports.lines[0];

    // Once the link is gone, the folders are made and writing goes on.
    fs::remove(home + "/Pelmora");
    // The writer tries again with the next record, without being made anew. The third report says
    // in Chinese that writing has resumed; the usage stream has had no new record and reports
    // nothing.
    files.delivery(start + 5s, uuid, "org.example.B", "B");
    ASSERT_EQ(reports.lines.size(), 3u);
    EXPECT_NE(reports.lines[2].find("已恢复写入"), std::string::npos);
    const auto events = readBack(home, start + 5s);
    // Dropped records are not kept for later: of the deliveries, only the one made after the link
    // was removed can be read.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bundleID, "org.example.B");
}

TEST(StreamFiles, AFolderThatCannotBeWrittenDropsRecordsAndSaysSoOnce) {
    testsupport::TempDir dir("recorder-files");
    const std::string home = dir.str() + "/home";
    const fs::path delivery = StreamFiles::folderPath(home, StreamFiles::deliveryStream);
    // Made beforehand, because nothing can be created once the permissions are taken away below.
    fs::create_directories(delivery);
    // Readable for everyone, writable by no one (root aside, hence the unprivileged child).
    for (fs::path p = delivery; p != dir.path().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    // The child hands its findings back as an exit status: 1 for a wrong number of dropped
    // records, 2 for a wrong report, 0 when both are right. Two deliveries make four dropped
    // records but one report, with the system's text for EACCES.
    const auto result = testsupport::runUnprivileged([&] {
        Reports reports;
        StreamFiles files({home, std::chrono::hours(24 * 30), nullptr, reports.sink()});
        files.delivery(start, uuid, "org.example.A", "A");
        files.delivery(start + 2s, uuid, "org.example.A", "A");
        if (files.droppedRecords() != 4)
            return 1;
        if (reports.lines.size() != 1 ||
            reports.lines[0].find(std::strerror(EACCES)) == std::string::npos)
            return 2;
        return 0;
    });
    // Write permission is given back so that the temporary folder's contents can be removed. Read
    // and search permission were kept, so the paths can still be reached.
    for (fs::path p = delivery; p != dir.path().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(names(delivery).empty());
}

// A disk that is full for the next `failures` writes, each of which writes `partly`
// bytes before it fails.
struct FullDisk : platform::FileCalls {
    mutable int failures = 0;
    std::size_t partly = 0;
    // With partly at 0 the call fails with ENOSPC. Otherwise it returns a short count, which is no
    // error to the system and sets no errno; the writer has to notice it by comparing lengths.
    // Either way one failure is used up.
    ssize_t pwrite(int fd, const void* bytes, std::size_t count, off_t offset) const override {
        if (failures > 0) {
            --failures;
            if (partly > 0)
                return FileCalls::pwrite(fd, bytes, std::min(partly, count), offset);
            errno = ENOSPC;
            return -1;
        }
        return FileCalls::pwrite(fd, bytes, count, offset);
    }
};

TEST(StreamFiles, AFullDiskDropsTheRecordsOfThatWriteAndKeepsTheFileWhole) {
    // Nothing written, a few bytes, and a larger piece: the last two leave part of a record over
    // the old tail, which must be undone.
    for (const std::size_t partly : {std::size_t(0), std::size_t(3), std::size_t(30)}) {
        SCOPED_TRACE(partly);
        testsupport::TempDir dir("recorder-files");
        FullDisk disk;
        disk.partly = partly;
        Reports reports;
        StreamFiles files({dir.str(), std::chrono::hours(24 * 30), &disk, reports.sink()});
        const fs::path file =
            fs::path(StreamFiles::folderPath(dir.str(), StreamFiles::deliveryStream)) /
            StreamFiles::fileName(start);
        files.delivery(start, uuid, "org.example.A", "A");
        const std::string before = contentsOf(file);
        // Two failures for two deliveries. The four dropped records expected below need each
        // delivery to use up one failure, so a short write counts as failed and is not continued
        // with a second call.
        disk.failures = 2;
        files.delivery(start + 2s, "00000000-0000-4000-8000-000000000002", "org.example.B", "B");
        files.delivery(start + 4s, "00000000-0000-4000-8000-000000000003", "org.example.C", "C");
        EXPECT_EQ(contentsOf(file), before);
        files.delivery(start + 6s, "00000000-0000-4000-8000-000000000004", "org.example.D", "D");

        // One report for the first failure and one when writing resumes; the second failure adds
        // none. The ENOSPC text is looked for only where the call really set it.
        ASSERT_EQ(reports.lines.size(), 2u);
        if (partly == 0) {
            EXPECT_NE(reports.lines[0].find(std::strerror(ENOSPC)), std::string::npos);
        }
        EXPECT_EQ(files.droppedRecords(), 4u);
        const auto events = readBack(dir.str(), start + 6s);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].bundleID, "org.example.A");
        EXPECT_EQ(events[1].bundleID, "org.example.D");
        expectReadersAgree(contentsOf(file), "after the disk had room again");
        // Writing goes on in the same file: a failed write does not begin a new one.
        EXPECT_EQ(names(StreamFiles::folderPath(dir.str(), StreamFiles::deliveryStream)).size(),
                  1u);
    }
}

TEST(StreamFiles, OldFilesOfTheRecorderAreRemoved) {
    testsupport::TempDir dir("recorder-files");
    const fs::path usage = StreamFiles::folderPath(dir.str(), StreamFiles::usageStream);
    fs::create_directories(usage);
    const auto now = fs::file_time_type::clock::now();
    // Writes first and sets the age afterwards, since writing would renew the time. The ages are
    // counted on the file system's clock because that is the type last_write_time takes.
    auto file = [&](const std::string& name, std::chrono::hours age) {
        dir.write(fs::relative(usage / name, dir.path()).string(), "x");
        fs::last_write_time(usage / name, now - age);
    };
    file("1690000000000000", std::chrono::hours(24 * 31)); // older than 30 days
    file("1690000000000001", std::chrono::hours(24 * 29));
    file("notes", std::chrono::hours(24 * 90)); // not one of the recorder's
    StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
    // Age goes by the time of last change, not by the name: both numbered files have names from
    // 2023, but the one changed 29 days ago stays. The count of 1 also shows that making the
    // writer had not removed the old file already.
    EXPECT_EQ(files.removeOldFiles(std::chrono::system_clock::now()), 1u);
    EXPECT_EQ(names(usage), (std::vector<std::string>{"1690000000000001", "notes"}));
}

} // namespace
