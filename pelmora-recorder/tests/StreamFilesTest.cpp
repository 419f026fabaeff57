// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's stream files: where they go, how they are named and split, how often
// they are written, and what happens when they cannot be written.

#include "pelmora-recorder/StreamFiles.h"
#include "notification-core/BiomeReader.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// 2023-11-15 06:13:20 in Asia/Shanghai, the tests' time zone.
const Instant start{std::chrono::seconds(1'700'000'000)};
const std::string uuid = "5F0C7A8E-1B2C-4D3E-8F40-516273849ABC";

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<NotificationRecord> readBack(const std::string& home, Instant now) {
    const platform::LinuxFileAccess access;
    testsupport::ManualTime clock(now);
    auto result = BiomeReader::fetchAllEvents({access, clock, home});
    return result.ok() ? result.value().events : std::vector<NotificationRecord>();
}

std::size_t deliveryCount(const std::string& home, Instant now) {
    const auto events = readBack(home, now);
    return std::size_t(std::count_if(events.begin(), events.end(),
                                     [](const auto& e) { return !e.kind.isInteraction(); }));
}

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
    StreamFiles files({home, std::chrono::hours(24 * 30), nullptr, {}});
    files.delivery(start, uuid, "org.example.A", "A");
    files.interaction(start + 2s, uuid, "org.example.A", ActionCode::dismissed);
    files.delivery(start + 24h, "6F0C7A8E-1B2C-4D3E-8F40-516273849ABC", "org.example.B", "B");
    files.flush(start + 24h);

    const fs::path delivery = StreamFiles::folderPath(home, StreamFiles::deliveryStream);
    const fs::path usage = StreamFiles::folderPath(home, StreamFiles::usageStream);
    const auto deliveryNames = names(delivery);
    ASSERT_EQ(deliveryNames.size(), 2u);
    EXPECT_EQ(deliveryNames[0], "1700000000000000");
    EXPECT_EQ(deliveryNames[1], "1700086400000000");
    EXPECT_EQ(names(usage), std::vector<std::string>{"1700000002000000"});

    EXPECT_EQ(delivery, fs::path(home) / "Pelmora/streams/Notification.Delivery/local");
    for (fs::path p = delivery; p != dir.path(); p = p.parent_path())
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
    EXPECT_EQ(fs::status(delivery / deliveryNames[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const auto events = readBack(home, start + 24h);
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
        StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
        files.delivery(start, uuid, "org.example.A", "A");
        files.flush(start);
    }
    const auto before = fs::last_write_time(delivery / "1700000000000000");
    StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
    // The clock went back: the new file still sorts after the old one.
    files.delivery(start, "6F0C7A8E-1B2C-4D3E-8F40-516273849ABC", "org.example.B", "B");
    files.flush(start);
    EXPECT_EQ(names(delivery), (std::vector<std::string>{"1700000000000000", "1700000000000001"}));
    EXPECT_EQ(fs::last_write_time(delivery / "1700000000000000"), before);
    EXPECT_EQ(deliveryCount(dir.str(), start), 2u);
}

TEST(StreamFiles, ABurstIsWrittenAtMostOnceASecond) {
    testsupport::TempDir dir("recorder-files");
    StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
    files.delivery(start, uuid, "org.example.A", "A");
    EXPECT_EQ(deliveryCount(dir.str(), start), 1u); // the first record at once
    files.delivery(start + 200ms, "00000000-0000-4000-8000-000000000002", "org.example.B", "");
    files.delivery(start + 400ms, "00000000-0000-4000-8000-000000000003", "org.example.C", "");
    EXPECT_EQ(deliveryCount(dir.str(), start), 1u);
    ASSERT_TRUE(files.nextDue().has_value());
    EXPECT_EQ(*files.nextDue(), start + 1s);
    files.writeDue(start + 900ms);
    EXPECT_EQ(deliveryCount(dir.str(), start), 1u);
    files.writeDue(start + 1s);
    EXPECT_EQ(deliveryCount(dir.str(), start), 3u);
    EXPECT_FALSE(files.nextDue().has_value());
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
    files.delivery(start + 5s, uuid, "org.example.B", "B");
    ASSERT_EQ(reports.lines.size(), 3u);
    EXPECT_NE(reports.lines[2].find("已恢复写入"), std::string::npos);
    const auto events = readBack(home, start + 5s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bundleID, "org.example.B");
}

TEST(StreamFiles, AFolderThatCannotBeWrittenDropsRecordsAndSaysSoOnce) {
    testsupport::TempDir dir("recorder-files");
    const std::string home = dir.str() + "/home";
    const fs::path delivery = StreamFiles::folderPath(home, StreamFiles::deliveryStream);
    fs::create_directories(delivery);
    // Readable for everyone, writable by no one (root aside, hence the unprivileged child).
    for (fs::path p = delivery; p != dir.path().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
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
    for (fs::path p = delivery; p != dir.path().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(names(delivery).empty());
}

// A disk that is full for the first `failures` writes.
struct FullDisk : platform::FileCalls {
    mutable int failures = 0;
    ssize_t write(int fd, const void* bytes, std::size_t count) const override {
        if (failures > 0) {
            --failures;
            errno = ENOSPC;
            return -1;
        }
        return FileCalls::write(fd, bytes, count);
    }
};

TEST(StreamFiles, AFullDiskDropsTheRecordsOfThatWriteAndKeepsTheFileWhole) {
    testsupport::TempDir dir("recorder-files");
    FullDisk disk;
    Reports reports;
    StreamFiles files({dir.str(), std::chrono::hours(24 * 30), &disk, reports.sink()});
    files.delivery(start, uuid, "org.example.A", "A");
    disk.failures = 2;
    files.delivery(start + 2s, "00000000-0000-4000-8000-000000000002", "org.example.B", "B");
    files.delivery(start + 4s, "00000000-0000-4000-8000-000000000003", "org.example.C", "C");
    files.delivery(start + 6s, "00000000-0000-4000-8000-000000000004", "org.example.D", "D");

    ASSERT_EQ(reports.lines.size(), 2u);
    EXPECT_NE(reports.lines[0].find(std::strerror(ENOSPC)), std::string::npos);
    EXPECT_EQ(files.droppedRecords(), 4u);
    const auto events = readBack(dir.str(), start + 6s);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].bundleID, "org.example.A");
    EXPECT_EQ(events[1].bundleID, "org.example.D");
    // No temporary file is left behind.
    EXPECT_EQ(names(StreamFiles::folderPath(dir.str(), StreamFiles::deliveryStream)).size(), 1u);
}

TEST(StreamFiles, OldFilesOfTheRecorderAreRemoved) {
    testsupport::TempDir dir("recorder-files");
    const fs::path usage = StreamFiles::folderPath(dir.str(), StreamFiles::usageStream);
    fs::create_directories(usage);
    const auto now = fs::file_time_type::clock::now();
    auto file = [&](const std::string& name, std::chrono::hours age) {
        dir.write(fs::relative(usage / name, dir.path()).string(), "x");
        fs::last_write_time(usage / name, now - age);
    };
    file("1690000000000000", std::chrono::hours(24 * 31)); // older than 30 days
    file("1690000000000001", std::chrono::hours(24 * 29));
    file("notes", std::chrono::hours(24 * 90)); // not one of the recorder's
    StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
    EXPECT_EQ(files.removeOldFiles(std::chrono::system_clock::now()), 1u);
    EXPECT_EQ(names(usage), (std::vector<std::string>{"1690000000000001", "notes"}));
}

} // namespace
