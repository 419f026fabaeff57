// SPDX-License-Identifier: GPL-3.0-or-later
#include "OrganizerWorld.h"

#include "organizer-core/FolderWatcher.h"
#include "platform/linux/LinuxFolderEvents.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace desktop;
using namespace organizer_test;
using namespace std::chrono_literals;

namespace {

// The real inotify and lease probe; `unknownWriters` makes the probe answer as on a
// file system without leases. While `losing` is set, events are thrown away as a full
// kernel queue would; the next events after it carry the overflow mark the kernel
// would have queued.
class Events final : public platform::FolderEvents {
public:
    std::atomic<bool> unknownWriters = false;
    std::atomic<bool> losing = false;
    platform::Result<void, int> watch(const std::string& path) override { return real.watch(path); }
    platform::Result<std::vector<platform::FolderEvent>, int>
    wait(std::chrono::milliseconds timeout) override {
        auto events = real.wait(timeout);
        if (!events || events->empty())
            return events;
        if (losing.load()) {
            lost_.store(true);
            return std::vector<platform::FolderEvent>{};
        }
        if (lost_.exchange(false))
            events->insert(events->begin(), {platform::FolderEvent::Kind::overflow, {}});
        return events;
    }
    void interrupt() override { real.interrupt(); }
    bool lostSome() const { return lost_.load(); }
    platform::WriterProbe probeWriters(int dirFd, const std::string& name) const override {
        return unknownWriters ? platform::WriterProbe::unknown : real.probeWriters(dirFd, name);
    }

private:
    platform::LinuxFolderEvents real;
    std::atomic<bool> lost_ = false;
};

// A watcher of the world's folder on its own thread, with its reports collected.
class Watching {
public:
    Watching(World& w, WatchOptions options = fastOptions()) : w_(w) {
        watcher_.emplace(w.organizer, events, clock_, options);
        thread_ = std::thread([this] {
            result_ = watcher_->run(
                w_.folder.string(),
                [this](const WatchReport& report) {
                    std::lock_guard lock(mutex_);
                    reports_.push_back(report);
                    changed_.notify_all();
                },
                [this] {
                    std::lock_guard lock(mutex_);
                    watching_ = true;
                    changed_.notify_all();
                });
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [this] { return watching_ || ended_; });
    }
    ~Watching() { (void)stop(); }

    static WatchOptions fastOptions() {
        WatchOptions options;
        options.settle = 100ms;
        options.quietPeriod = 1500ms;
        return options;
    }

    // Every item moved so far, in order.
    std::vector<OrganizationItem> moved() {
        std::lock_guard lock(mutex_);
        std::vector<OrganizationItem> all;
        for (const auto& report : reports_)
            all.insert(all.end(), report.moved.begin(), report.moved.end());
        return all;
    }
    std::vector<WatchReport> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    bool waitForMoves(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            std::size_t n = 0;
            for (const auto& report : reports_)
                n += report.moved.size();
            return n >= count;
        });
    }
    Expected<void> stop() {
        if (thread_.joinable()) {
            watcher_->stop();
            thread_.join();
        }
        return result_;
    }

    Events events;

private:
    World& w_;
    platform::SystemClock clock_;
    std::optional<FolderWatcher> watcher_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WatchReport> reports_;
    bool watching_ = false, ended_ = false;
    Expected<void> result_ = Expected<void>();
};

void writeAll(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

} // namespace

TEST(FolderWatcher, UnfinishedFilesWaitAndFinishedOnesMoveOnceIntoOneBatch) {
    World w;
    w.write("already.txt"); // there before the watch: never moved
    Watching watching(w);

    // A slow writer keeps its descriptor open; another process opening and closing the
    // same file for writing meanwhile raises the event the watcher reacts to.
    const fs::path report = w.folder / "report.pdf";
    const int writer = ::open(report.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(writer, 0);
    writeAll(writer, "first half,");
    ::close(::open(report.c_str(), O_WRONLY | O_CLOEXEC));

    // A browser: an empty placeholder at the final name, the data in "<name>.part".
    const fs::path movie = w.folder / "movie.mp4";
    const fs::path part = w.folder / "movie.mp4.part";
    w.write("movie.mp4", "");
    const int download = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(download, 0);
    writeAll(download, "frames");
    ::close(download); // a browser may close and reopen its .part between chunks

    std::this_thread::sleep_for(1s); // far beyond the settle time
    EXPECT_TRUE(watching.moved().empty());
    EXPECT_EQ(namesIn(w.folder),
              (std::set<std::string>{"already.txt", "report.pdf", "movie.mp4", "movie.mp4.part"}));

    writeAll(writer, " second half");
    ::close(writer);
    ASSERT_TRUE(watching.waitForMoves(1));
    fs::rename(part, movie);
    ASSERT_TRUE(watching.waitForMoves(2));
    std::this_thread::sleep_for(500ms);

    const auto moved = watching.moved();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].name, "report.pdf");
    EXPECT_EQ(moved[1].name, "movie.mp4");
    EXPECT_EQ(readText(w.output() / "文档" / "report.pdf"), "first half, second half");
    EXPECT_EQ(readText(w.output() / "视频" / "movie.mp4"), "frames");
    EXPECT_EQ(namesIn(w.folder), (std::set<std::string>{"already.txt", "桌面分类"}));

    // Both rounds went into one batch, which undoes like any other.
    auto history = w.organizer.history();
    ASSERT_TRUE(history && history->size() == 1u);
    EXPECT_EQ(history->front().moved, 2);
    EXPECT_EQ(watching.reports().front().batchId, history->front().id);
    auto undone = w.organizer.restore(history->front().id);
    ASSERT_TRUE(undone) << undone.error().description();
    EXPECT_EQ(undone->moved, 2);
    // What the undo brought back stays back.
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(namesIn(w.folder), (std::set<std::string>{"already.txt", "movie.mp4", "report.pdf"}));
    EXPECT_EQ(watching.moved().size(), 2u);
    EXPECT_TRUE(watching.stop());
}

TEST(FolderWatcher, WithoutLeasesAFileMovesAfterItsQuietPeriod) {
    World w;
    Watching watching(w);
    watching.events.unknownWriters = true;
    const auto started = std::chrono::steady_clock::now();
    w.write("notes.txt", "text");
    ASSERT_TRUE(watching.waitForMoves(1));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_TRUE(fs::exists(w.output() / "文档" / "notes.txt"));
}

// Files whose events the kernel dropped are found by the rescan an overflow starts; what
// was there before the watch still stays.
TEST(FolderWatcher, AnOverflowedQueueRescansAndMovesTheFilesItsEventsLost) {
    World w;
    w.write("before.txt");
    Watching watching(w);
    watching.events.losing = true;
    w.write("lost.txt");
    for (int i = 0; i < 100 && !watching.events.lostSome(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(watching.events.lostSome());
    watching.events.losing = false;
    w.write("trigger.txt");
    ASSERT_TRUE(watching.waitForMoves(2));
    EXPECT_TRUE(fs::exists(w.output() / "文档" / "lost.txt"));
    EXPECT_TRUE(fs::exists(w.output() / "文档" / "trigger.txt"));
    EXPECT_TRUE(fs::exists(w.folder / "before.txt"));
}

TEST(FolderWatcher, MovesAfterTheBatchWindowStartANewBatch) {
    World w;
    WatchOptions options = Watching::fastOptions();
    options.batchWindow = 400ms;
    Watching watching(w, options);
    w.write("a.txt");
    ASSERT_TRUE(watching.waitForMoves(1));
    std::this_thread::sleep_for(500ms);
    w.write("b.txt");
    ASSERT_TRUE(watching.waitForMoves(2));
    const auto reports = watching.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].batchId, reports[1].batchId);
    auto history = w.organizer.history();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->size(), 2u);
}

TEST(FolderWatcher, AFolderThatGoesAwayEndsTheWatch) {
    World w;
    Watching watching(w);
    fs::rename(w.folder, w.dir.path() / "elsewhere");
    std::this_thread::sleep_for(300ms);
    auto result = watching.stop();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), changedFolder);
}
