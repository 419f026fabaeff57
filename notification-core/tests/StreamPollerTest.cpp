// SPDX-License-Identifier: GPL-3.0-or-later
// A poll that reads only the stream files that changed must leave the archive exactly as
// merging a whole read does, poll after poll, whatever happens to the files in between:
// appends, new files, truncations, replacements, rewrites in place, deletions, the clock
// moving on past records that were too far ahead, and the archive being cleared.

#include "notification-core/StreamPoller.h"
#include "notification-core/HistoryStore.h"
#include "notification-core/StreamLocation.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"

#include "testsupport/RandomStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace pelmora;

namespace {

constexpr std::size_t cap = 150;

// The store's steps after a read, with a name for every application.
struct Archive {
    std::vector<NotificationRecord> records;
    UUIDMap map;

    static std::string nameOf(const std::string& bundleID) { return "名" + bundleID; }

    // As the rules read: a whole read, named, the map copied, unknown applications fixed
    // through the map, merged.
    void mergeWhole(StreamEvents read) {
        for (auto& e : read.events)
            if (e.appName.empty() || e.appName == e.bundleID)
                e.appName = nameOf(e.bundleID);
        for (const auto& [k, v] : read.uuidToBundleID)
            map[k] = v;
        for (auto& e : read.events)
            if (e.bundleID == "unknown.app")
                if (auto m = map.find(e.notificationUUID); m != map.end())
                    e.bundleID = m->second;
        records = HistoryStore::merge(std::move(records), std::move(read.events), cap);
    }

    // What the store does with a poll's read.
    void mergePoll(PollRead read) {
        ASSERT_TRUE(read.ok());
        if (read.unchanged)
            return;
        for (auto& e : read.incoming)
            if (e.appName.empty() || e.appName == e.bundleID)
                e.appName = nameOf(e.bundleID);
        for (auto& [k, v] : read.mapChanges)
            map[k] = v;
        for (auto& [i, bundleID] : read.bundleFixes)
            read.incoming[i].bundleID = bundleID;
        records = HistoryStore::merge(std::move(records), std::move(read.incoming), cap);
    }

    // Empty when equal, else the first difference. Records of equal times come in no
    // defined order: compared by id.
    std::string differenceFrom(const Archive& other) const {
        auto byID = [](std::vector<NotificationRecord> v) {
            std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
            return v;
        };
        const auto a = byID(records), b = byID(other.records);
        if (a.size() != b.size())
            return "record counts " + std::to_string(a.size()) + " / " + std::to_string(b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i]))
                return "record " + a[i].id + " (" + a[i].bundleID + ", " + a[i].appName + ") / " +
                       b[i].id + " (" + b[i].bundleID + ", " + b[i].appName + ")";
        if (map != other.map)
            return "maps differ";
        return {};
    }
};

class World {
public:
    explicit World(std::uint64_t seed, unsigned freshUUIDs) : streams_(seed) {
        streams_.freshUUIDs = freshUUIDs;
    }

    // One random change to the stream files.
    std::string change() {
        auto& rng = streams_.rng;
        const bool usage = rng() % 2;
        const auto folder = dir_.path() / "Pelmora/streams" /
                            (usage ? "Notification.Usage" : "Notification.Delivery") / "local";
        std::filesystem::create_directories(folder);
        std::vector<std::filesystem::path> existing;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            existing.push_back(entry.path());
        std::sort(existing.begin(), existing.end());
        const auto op = rng() % 9;
        if (existing.empty() || op == 0) {
            write(folder / std::to_string(1000 + rng() % 60), streams_.segment(usage));
            return "new file";
        }
        const auto& file = existing[rng() % existing.size()];
        switch (op) {
        case 1:
        case 2: { // the recorder's way: a record at the end
            std::ofstream(file, std::ios::binary | std::ios::app)
                << streams_.segment(usage).substr(32);
            return "append";
        }
        case 3:
            std::filesystem::resize_file(file, std::filesystem::file_size(file) * (rng() % 4) / 4);
            return "truncation";
        case 4: {
            const auto temporary = folder / ".replacement";
            write(temporary, streams_.segment(usage));
            std::filesystem::rename(temporary, file);
            return "replacement";
        }
        case 5: {
            // The same size, other bytes, in place: only the file's times tell.
            std::string bytes = streams_.segment(usage);
            bytes.resize(std::filesystem::file_size(file), '\0');
            std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << bytes;
            return "rewrite in place";
        }
        case 6:
            std::filesystem::remove(file);
            return "deletion";
        case 7:
            clock.advance(std::chrono::hours(20)); // records ahead come within two days
            return "a day later";
        default:
            return "nothing";
        }
    }

    std::size_t fileCount() const {
        std::size_t n = 0;
        for (const char* stream : {"Notification.Delivery", "Notification.Usage"})
            if (const auto folder = dir_.path() / "Pelmora/streams" / stream / "local";
                std::filesystem::exists(folder))
                for (const auto& entry : std::filesystem::directory_iterator(folder))
                    n += entry.path().filename().string()[0] != '.';
        return n;
    }

    const platform::LinuxFileAccess files;
    testsupport::ManualTime clock{
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 - 6000))};
    BiomeReader::Environment environment() { return {files, clock, dir_.str()}; }

private:
    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    testsupport::TempDir dir_{"stream-poller"};
    RandomStreams streams_;
};

} // namespace

// Few UUIDs (ids meet in several files, where everything is merged) and many (where
// only what changed is).
TEST(StreamPoller, EveryPollLeavesTheArchiveAsAWholeReadDoes) {
    std::size_t quietPolls = 0, partialPolls = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        World world(seed, seed % 2 ? 7 : 0);
        const auto environment = world.environment();
        StreamPoller source(environment);
        Archive incremental, whole;
        for (int step = 0; step < 40; ++step) {
            const std::string what = world.change();
            // A change within the file system's clock tick of the last read is seen only by
            // its times, which the next tick tells apart: both kinds are polled.
            if (step % 3 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(12));
            if (step % 17 == 16) {
                incremental.records.clear();
                whole.records.clear();
                source.forgetMerged();
            }
            auto full = BiomeReader::fetchAllEvents(environment);
            if (!full.ok())
                continue; // no stream file yet
            whole.mergeWhole(std::move(full).value());
            auto read = source.read(incremental.map);
            partialPolls += !read.unchanged && source.filesReadLastTime() < world.fileCount();
            incremental.mergePoll(std::move(read));
            ASSERT_EQ(incremental.differenceFrom(whole), "")
                << "seed " << seed << ", step " << step << " after " << what;
            if (step % 2)
                continue;
            // Polled again with nothing changed in between, once the tick is over (files
            // written within it are read once more): nothing is read and nothing is given.
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            incremental.mergePoll(source.read(incremental.map));
            const auto quiet = source.read(incremental.map);
            EXPECT_TRUE(quiet.unchanged) << "seed " << seed << ", step " << step;
            EXPECT_EQ(source.filesReadLastTime(), 0u) << "seed " << seed << ", step " << step;
            quietPolls += quiet.unchanged;
        }
    }
    EXPECT_GT(quietPolls, 0u);
    EXPECT_GT(partialPolls, 0u);
}
