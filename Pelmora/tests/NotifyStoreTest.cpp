// SPDX-License-Identifier: GPL-3.0-or-later
// The store's life: creation, settings, the polling loop, error mapping, saving,
// toasts, muting, clearing and shutting down, in manual time.

#include "StoreWorld.h"

#include "notification-core/tests/StreamFixtures.h"
#include "pelmora-recorder/RecorderLock.h"
#include "platform/JsonWriter.h"
#include "platform/UniqueFd.h"
#include "testsupport/SignalWaiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <pwd.h>
#include <sys/file.h>
#include <thread>

using namespace pelmora;
using namespace storeworld;

TEST(NotifyStore, CreationWithNothingStored) {
    World w;
    auto store = w.makeStore();
    EXPECT_EQ(store->accessStatus(), DBAccessStatus::notFound);
    EXPECT_EQ(store->settings(), NotifySettings());
    EXPECT_FALSE(store->todayOnly());
    EXPECT_FALSE(store->isPolling());
    EXPECT_FALSE(store->lastPolledAt());
    EXPECT_FALSE(store->toast());
    EXPECT_TRUE(store->records().empty());
    // Nothing is written at creation: neither the settings nor the archive.
    EXPECT_EQ(w.preferences.read(NotifyStore::settingsKey), std::nullopt);
    EXPECT_TRUE(w.files.writesAtMs.empty());
    EXPECT_EQ(w.time.pendingTimers(), 1u); // only the next midnight
}

TEST(NotifyStore, StoredSettingsAndDamagedOnes) {
    struct Case {
        const char* what;
        std::string stored;
        NotifySettings expected;
    };
    const Case cases[] = {
        {"complete",
         R"({"mutedBundleIDs":["a","b"],"defaultTodayOnly":true,"pollIntervalSeconds":7.5,"showMenuBarCount":false})",
         NotifySettings({"a", "b"}, true, 7.5, false)},
        {"a key missing",
         R"({"mutedBundleIDs":[],"defaultTodayOnly":true,"pollIntervalSeconds":7.5})",
         NotifySettings()},
        {"not JSON", "\x01garbage{", NotifySettings()},
        {"wrong type",
         R"({"mutedBundleIDs":"a","defaultTodayOnly":true,"pollIntervalSeconds":7.5,"showMenuBarCount":false})",
         NotifySettings()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        ASSERT_TRUE(w.preferences.write(NotifyStore::settingsKey, c.stored));
        auto store = w.makeStore();
        EXPECT_EQ(store->settings(), c.expected);
        EXPECT_EQ(store->todayOnly(), c.expected.defaultTodayOnly);
        // A damaged entry is left as it is until the user changes a setting.
        EXPECT_EQ(w.preferences.read(NotifyStore::settingsKey), c.stored);
    }
}

TEST(NotifyStore, EverySettingsAssignmentIsStored) {
    World w;
    {
        auto store = w.makeStore();
        QSignalSpy changed(store.get(), &NotifyStore::settingsChanged);
        store->setPollIntervalSeconds(4.5);
        store->setShowMenuBarCount(false);
        EXPECT_EQ(changed.count(), 2);
        // An assignment of the same value is stored again but changes nothing.
        ASSERT_TRUE(w.preferences.write(NotifyStore::settingsKey, "overwritten"));
        store->setSettings(store->settings());
        EXPECT_EQ(changed.count(), 2);
        EXPECT_NE(w.preferences.read(NotifyStore::settingsKey), "overwritten");
    }
    auto again = w.makeStore();
    EXPECT_EQ(again->settings(), NotifySettings({}, false, 4.5, false));
}

// An interval that is not a number has no JSON form: storing it would make the stored
// settings undecodable, and the next start would drop the muted list with them.
TEST(NotifyStore, AnIntervalThatIsNotANumberIsRefused) {
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        World w;
        {
            auto store = w.makeStore();
            store->setSettings(NotifySettings({"com.a"}, false, 4.5, true));
            const auto stored = w.preferences.read(NotifyStore::settingsKey);
            QSignalSpy changed(store.get(), &NotifyStore::settingsChanged);
            store->setPollIntervalSeconds(bad);
            auto s = store->settings();
            s.pollIntervalSeconds = bad;
            s.showMenuBarCount = false;
            store->setSettings(s);
            EXPECT_EQ(changed.count(), 0);
            EXPECT_EQ(store->settings(), NotifySettings({"com.a"}, false, 4.5, true));
            EXPECT_EQ(w.preferences.read(NotifyStore::settingsKey), stored);
        }
        auto again = w.makeStore();
        EXPECT_EQ(again->settings(), NotifySettings({"com.a"}, false, 4.5, true));
    }
}

// The settings say whether the session's recorder runs: it holds an exclusive lock on
// its lock file for as long as it runs, and the store looks at every poll.
TEST(NotifyStore, EveryPollTellsWhetherTheRecorderRuns) {
    World w;
    auto store = w.makeStore();
    testsupport::SignalWaiter changes(store.get(), &NotifyStore::recorderRunningChanged);
    store->pollOnce();
    EXPECT_FALSE(store->recorderRunning());
    EXPECT_EQ(store->recorderStatusText(), QStringLiteral("通知记录器未运行，新的通知不会被记录"));

    const auto path = pelmora::recorderLockPath();
    ASSERT_TRUE(path) << "the test home has no XDG_RUNTIME_DIR";
    platform::UniqueFd lock(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(lock);
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    store->pollOnce();
    EXPECT_TRUE(store->recorderRunning());
    EXPECT_EQ(store->recorderStatusText(), QStringLiteral("通知记录器正在运行"));
    EXPECT_EQ(changes.count(), 1);

    // A recorder that ended leaves its file behind, unlocked.
    lock.reset();
    store->pollOnce();
    EXPECT_FALSE(store->recorderRunning());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(std::filesystem::exists(*path));
}

// The main area shows nothing until the first poll has ended, then the page that poll
// decides: the first-run page while no recorder runs and nothing was archived, else the
// permission page while the streams cannot be read, else the timeline.
TEST(NotifyStore, TheFirstPageShownIsTheOneTheFirstPollDecides) {
    using Page = RecordingState::Page;
    struct Case {
        const char* name;
        bool recorderRuns;
        bool archived; // records in the streams
        std::optional<int> failure;
        Page page;
    };
    const Case cases[] = {
        {"a new user", false, false, StreamReadError::noSuchFile, Page::FirstRun},
        {"a new user whose recorder was started by hand", true, false, StreamReadError::noSuchFile,
         Page::Access},
        {"a recorder that writes", true, true, std::nullopt, Page::Timeline},
        // Stopping the recorder does not hide the archive: the status card says so.
        {"an archive without a recorder", false, true, std::nullopt, Page::Timeline},
        {"an unreadable folder", true, false, StreamReadError::noReadPermission, Page::Access},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        if (c.archived)
            w.events.streams.events = {event("d|1", "org.example.mail", local(2023, 11, 15, 9))};
        w.events.failure = c.failure;
        auto store = w.makeStore();
        RecordingState& recording = *store->recording();
        recording.setControls({[&] { return c.recorderRuns; }, [] { return false; }, {}, {}});
        testsupport::SignalWaiter pages(&recording, &RecordingState::pageChanged);
        EXPECT_EQ(recording.page(), Page::Waiting);
        store->pollOnce();
        EXPECT_EQ(recording.page(), c.page);
        EXPECT_EQ(pages.count(), 1);
        EXPECT_EQ(recording.cardHealthy(), c.recorderRuns && !c.failure);
        EXPECT_EQ(recording.panelLine().isEmpty(), c.recorderRuns);
        EXPECT_EQ(recording.cardActionText(), c.recorderRuns ? store->access()->primaryActionText()
                                                             : QStringLiteral("开始记录通知"));
    }
}

// The denied page names the first folder on the way that this user cannot enter, its
// owner and mode, and the command that fixes it: chmod for the user's own folder, chown
// for another user's; shell-quoted. Only while access is denied.
TEST(NotifyStore, AnUnreadableFolderIsNamedWithItsOwnerModeAndFix) {
    World w;
    const std::filesystem::path root = w.dir.path() / "it's home";
    const std::filesystem::path blocked = root / "share";
    std::filesystem::create_directories(blocked / "Pelmora/streams");
    std::filesystem::permissions(blocked, std::filesystem::perms(0750));
    const QString folder = QString::fromStdString((blocked / "Pelmora/streams").string());
    const QByteArray blockedPath = QByteArray::fromStdString(blocked.string());
    const auto onlyBlocked = [&](const QByteArray& path) { return path != blockedPath; };
    const QString me = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    // Shell-quoted: the "'" of "it's" closes, escapes and reopens the quotes.
    QString quoted = QString::fromStdString(blocked.string());
    quoted = QLatin1Char('\'') + quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''")) +
             QLatin1Char('\'');

    QString text = AccessState::diagnose(folder, onlyBlocked);
    EXPECT_TRUE(text.contains(QStringLiteral("「") + QString::fromStdString(blocked.string()) +
                              QStringLiteral("」的所有者是 ") + me))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("权限为 0750"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("chmod -R u+rwX ") + quoted)) << text.toStdString();
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(blocked.c_str(), 65534, 65534), 0);
        text = AccessState::diagnose(folder, onlyBlocked);
        EXPECT_TRUE(
            text.contains(QStringLiteral("sudo chown -R ") + me + QLatin1Char(' ') + quoted))
            << text.toStdString();
    }
    // Nothing blocked on the way (or a folder that is missing): the general advice.
    EXPECT_TRUE(AccessState::diagnose(folder, [](const QByteArray&) {
                    return true;
                }).startsWith(QStringLiteral("修复：确认当前用户能读取")));
    EXPECT_TRUE(AccessState::diagnose(folder + QStringLiteral("/missing/deeper"), onlyBlocked)
                    .contains(QStringLiteral("修复：在终端运行 ")));

    // The page asks only while access is denied.
    w.events.failure = StreamReadError::noSuchFile;
    auto store = w.makeStore();
    store->pollOnce();
    EXPECT_EQ(store->access()->folderDiagnosis(folder), QString());
    w.events.failure = StreamReadError::noReadPermission;
    store->pollOnce();
    EXPECT_FALSE(store->access()->folderDiagnosis(folder).isEmpty());
}

// The first-run button and the settings' switch go through the recorder's controls on a
// worker, tell the outcome in a toast, and poll at once after a start.
TEST(NotifyStore, StartingAndStoppingTheRecorderReportsAndPolls) {
    World w;
    w.events.failure = StreamReadError::noSuchFile;
    auto store = w.makeStore();
    RecordingState& recording = *store->recording();
    bool running = false, autostart = false;
    int enables = 0;
    recording.setControls(
        {[&] { return running; }, [&] { return autostart; },
         [&] {
             ++enables;
             running = autostart = true;
             return RecordingChange{true, "已开始记录通知，以后登录时也会自动记录"};
         },
         [&] {
             return RecordingChange{false, "无法停止正在运行的通知记录器"};
         }});
    store->pollOnce();
    ASSERT_EQ(recording.page(), RecordingState::Page::FirstRun);

    recording.cardAction(); // no recorder: the card's action starts one
    EXPECT_TRUE(recording.busy());
    recording.start(); // refused while the first start runs
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recording.busy(); }));
    EXPECT_EQ(enables, 1);
    EXPECT_FALSE(recording.busy());
    EXPECT_TRUE(recording.running());
    EXPECT_TRUE(recording.autostart());
    EXPECT_EQ(store->toast(), "已开始记录通知，以后登录时也会自动记录");
    EXPECT_FALSE(store->toastIsError());
    // Polled again at once: the page follows the running recorder.
    EXPECT_EQ(recording.page(), RecordingState::Page::Access);

    recording.setEnabled(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recording.busy(); }));
    EXPECT_TRUE(recording.running());
    EXPECT_EQ(store->toast(), "无法停止正在运行的通知记录器");
    EXPECT_TRUE(store->toastIsError());
}

TEST(NotifyStore, PollSpacingIsMeasuredFromTheEndOfAPoll) {
    struct Case {
        double interval;
        long long expectedGapMs;
    };
    for (const Case c : {Case{0.5, 1500}, Case{10, 10'000}, Case{-1, 1500}, Case{2.25, 2250}}) {
        SCOPED_TRACE(c.interval);
        World w;
        // Each read takes 400 ms.
        w.events.during = [&] { w.time.advance(milliseconds(400)); };
        auto store = w.makeStore();
        auto s = store->settings();
        s.pollIntervalSeconds = c.interval;
        store->setSettings(s);
        const long long t0 = w.nowMs();
        store->startPollingLoop();
        // The reads advance the clock themselves, inside this span (and never past it).
        w.time.advance(milliseconds(3 * (c.expectedGapMs + 400) - 1));
        ASSERT_EQ(w.events.startedAtMs.size(), 3u);
        EXPECT_EQ(w.events.startedAtMs[0], t0);
        for (std::size_t i = 1; i < w.events.startedAtMs.size(); ++i)
            EXPECT_EQ(w.events.startedAtMs[i] - w.events.startedAtMs[i - 1], 400 + c.expectedGapMs);
    }
}

TEST(NotifyStore, IntervalIsReadAfreshBeforeEveryWait) {
    World w;
    auto store = w.makeStore();
    store->startPollingLoop();
    w.time.advance(milliseconds(0));
    ASSERT_EQ(w.events.startedAtMs.size(), 1u);
    store->setPollIntervalSeconds(10); // the pending 3-second wait stays as it is
    w.time.advance(milliseconds(3000));
    ASSERT_EQ(w.events.startedAtMs.size(), 2u);
    w.time.advance(milliseconds(9999));
    EXPECT_EQ(w.events.startedAtMs.size(), 2u);
    w.time.advance(milliseconds(1));
    EXPECT_EQ(w.events.startedAtMs.size(), 3u);
}

TEST(NotifyStore, ABurstOfPollsWritesOnceThreeSecondsAfterTheFirstChange) {
    World w;
    auto store = w.makeStore();
    const long long firstPoll = w.nowMs();
    for (int i = 0; i < 3; ++i) {
        w.events.streams.events.push_back(
            event("d|" + std::to_string(i), "com.a", local(2023, 11, 15, 9)));
        store->pollOnce();
        if (i < 2)
            w.time.advance(milliseconds(900));
    }
    w.time.advance(milliseconds(3000 - 1800 - 1));
    EXPECT_TRUE(w.files.writesAtMs.empty());
    w.time.advance(milliseconds(10'000));
    ASSERT_EQ(w.files.writesAtMs.size(), 1u);
    EXPECT_EQ(w.files.writesAtMs[0], firstPoll + 3000);
    const auto saved = w.savedArchive();
    EXPECT_EQ(saved.records.size(), 3u);
    EXPECT_EQ(saved, store->historyFile());

    // Polls that bring nothing new leave the file alone.
    store->pollOnce();
    w.time.advance(milliseconds(10'000));
    EXPECT_EQ(w.files.writesAtMs.size(), 1u);
}

// Polling faster than the save delay, every poll bringing something new: the archive is
// still written within three seconds of each first unsaved change, not only at quit.
TEST(NotifyStore, FastPollingStillSavesEveryThreeSeconds) {
    for (const double interval : {1.5, 2.0, 2.5}) {
        SCOPED_TRACE(interval);
        World w;
        int n = 0;
        w.events.during = [&] {
            w.events.streams.events.push_back(
                event("d|" + std::to_string(n++), "com.a", local(2023, 11, 15, 9)));
        };
        auto store = w.makeStore();
        store->setPollIntervalSeconds(interval);
        const long long t0 = w.nowMs();
        store->startPollingLoop();
        w.time.advance(seconds(20));
        ASSERT_GE(w.files.writesAtMs.size(), 4u);
        EXPECT_EQ(w.files.writesAtMs[0], t0 + 3000);
        for (std::size_t i = 1; i < w.files.writesAtMs.size(); ++i)
            EXPECT_LE(w.files.writesAtMs[i] - w.files.writesAtMs[i - 1], 3000 + 2500);
        // Every write holds what the polls before it brought.
        store->shutdown();
        EXPECT_EQ(w.savedArchive().records.size(), std::size_t(n));
    }
}

// An archive deleted while the program runs comes back at the next save, and at quit.
TEST(NotifyStore, ADeletedArchiveIsWrittenAgain) {
    World w;
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9))};
    auto store = w.makeStore();
    store->pollOnce();
    w.time.advance(seconds(3));
    ASSERT_EQ(w.files.writesAtMs.size(), 1u);
    const auto written = fileContents(w.archivePath);
    ASSERT_TRUE(written);

    ASSERT_EQ(w.files.removeFile(w.archivePath), 0);
    store->pollOnce(); // nothing new
    w.time.advance(seconds(3));
    EXPECT_EQ(w.files.writesAtMs.size(), 2u);
    EXPECT_EQ(fileContents(w.archivePath), written);

    ASSERT_EQ(w.files.removeFile(w.archivePath), 0);
    store->shutdown();
    EXPECT_EQ(w.files.writesAtMs.size(), 3u);
    EXPECT_EQ(fileContents(w.archivePath), written);
}

TEST(NotifyStore, ReadFailuresMapToAccessStatus) {
    struct Case {
        int code;
        DBAccessStatus probe;
        DBAccessStatus expected;
    };
    const Case cases[] = {
        {StreamReadError::noReadPermission, DBAccessStatus::granted, DBAccessStatus::denied},
        {StreamReadError::noSuchFile, DBAccessStatus::granted, DBAccessStatus::notFound},
        {259, DBAccessStatus::granted, DBAccessStatus::schemaChanged},  // a damaged file
        {4864, DBAccessStatus::granted, DBAccessStatus::schemaChanged}, // undecodable content
        {EACCES, DBAccessStatus::denied, DBAccessStatus::denied},       // others ask the probe
        {-1, DBAccessStatus::notFound, DBAccessStatus::notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        World w;
        w.events.streams.events.push_back(event("d|1", "com.a", local(2023, 11, 15, 9)));
        auto store = w.makeStore();
        store->pollOnce();
        ASSERT_EQ(store->records().size(), 1u);
        ASSERT_EQ(store->accessStatus(), DBAccessStatus::granted);
        w.time.advance(seconds(5)); // the first poll's save
        const auto writes = w.files.writesAtMs.size();

        w.events.failure = c.code;
        w.events.probe = c.probe;
        w.time.advance(seconds(1));
        QSignalSpy records(store.get(), &NotifyStore::recordsChanged);
        store->pollOnce();
        EXPECT_EQ(store->accessStatus(), c.expected);
        EXPECT_EQ(store->lastPolledAt(), w.time.now());
        EXPECT_EQ(store->records().size(), 1u);
        EXPECT_EQ(records.count(), 0);
        EXPECT_FALSE(store->isPolling());
        w.time.advance(seconds(10));
        EXPECT_EQ(w.files.writesAtMs.size(), writes); // a failed read writes nothing
    }
}

TEST(NotifyStore, APollWhilePollingIsDropped) {
    World w;
    auto store = w.makeStore();
    QSignalSpy polling(store.get(), &NotifyStore::isPollingChanged);
    w.events.during = [&] {
        EXPECT_TRUE(store->isPolling());
        store->pollOnce();
    };
    store->pollOnce();
    EXPECT_EQ(w.events.startedAtMs.size(), 1u);
    EXPECT_EQ(polling.count(), 2); // on, then off
    EXPECT_EQ(store->accessStatus(), DBAccessStatus::granted);
}

TEST(NotifyStore, PollFillsNamesAndTheUUIDMap) {
    World w;
    w.entries.add("org.kde.kmail", "KMail 邮件");
    const std::string uuid = "0F8E8C36-6B54-4C5B-9D3A-6F0A8E1B2C3D";
    w.events.streams.events = {event("d|1", "org.kde.kmail", local(2023, 11, 15, 9), uuid),
                               event("d|2", "com.apple.MobileSMS", local(2023, 11, 15, 8))};
    w.events.streams.uuidToBundleID = {{uuid, "org.kde.kmail"}};
    auto store = w.makeStore();
    store->pollOnce();
    ASSERT_EQ(store->records().size(), 2u);
    EXPECT_EQ(store->records()[0].appName, "KMail 邮件");
    EXPECT_EQ(store->records()[1].appName, "信息");

    // After clearing, the map still names the application of a later "unknown.app" event.
    store->clearHistory();
    EXPECT_TRUE(store->records().empty());
    EXPECT_EQ(store->toast(), "已清空本地归档（不影响系统数据）");
    EXPECT_EQ(w.savedArchive().uuidToBundleID.at(uuid),
              "org.kde.kmail"); // saved at once
    w.events.streams.events = {event("u|1", "unknown.app", local(2023, 11, 15, 9, 30), uuid, true)};
    w.events.streams.uuidToBundleID.clear();
    store->pollOnce();
    ASSERT_EQ(store->records().size(), 1u);
    EXPECT_EQ(store->records()[0].bundleID, "org.kde.kmail");
    EXPECT_EQ(store->records()[0].appName, "未知应用"); // named before the map fixed the identifier
}

TEST(NotifyStore, ToastsExpireAndNeverClearANewerOne) {
    World w;
    auto store = w.makeStore();
    QSignalSpy messages(store.get(), &NotifyStore::toastMessageChanged);
    store->showToast("A");
    w.time.advance(milliseconds(2000));
    store->showToast("B");
    w.time.advance(milliseconds(2799));
    EXPECT_EQ(store->toast(), "B");
    w.time.advance(milliseconds(1));
    EXPECT_EQ(store->toast(), std::nullopt);
    EXPECT_EQ(messages.count(), 3);

    store->showToast("E", true);
    w.time.advance(milliseconds(4199));
    EXPECT_EQ(store->toast(), "E");
    EXPECT_TRUE(store->toastIsError());
    w.time.advance(milliseconds(1));
    EXPECT_EQ(store->toast(), std::nullopt);
    EXPECT_TRUE(store->toastIsError()); // left as it was
}

TEST(NotifyStore, MutingSaysSoAndKeepsTheArchive) {
    World w;
    w.events.streams.events = {event("d|1", "com.apple.MobileSMS", local(2023, 11, 15, 9)),
                               event("d|2", "com.a", local(2023, 11, 15, 8))};
    auto store = w.makeStore();
    store->pollOnce();
    store->toggleMute("com.apple.MobileSMS");
    EXPECT_EQ(store->toast(), "已从归档隐藏 信息");
    EXPECT_EQ(store->settings().mutedBundleIDs, std::set<std::string>{"com.apple.MobileSMS"});
    EXPECT_EQ(store->filteredCount(), 1);
    EXPECT_EQ(store->mutedCount(), 1);
    EXPECT_EQ(store->todayCount(), 2);
    EXPECT_EQ(store->appStats().size(), 2u);
    EXPECT_EQ(store->records().size(), 2u);
    EXPECT_NE(w.preferences.read(NotifyStore::settingsKey)->find("com.apple.MobileSMS"),
              std::string::npos);

    store->toggleMute("com.apple.MobileSMS");
    EXPECT_EQ(store->toast(), "已恢复显示 信息 的通知");
    EXPECT_EQ(store->filteredCount(), 2);
    EXPECT_EQ(store->mutedCount(), 0);
}

TEST(NotifyStore, DisplayNames) {
    World w;
    w.entries.add("com.apple.tips", "Tips");
    w.entries.add("org.kde.kate", "Kate");
    auto store = w.makeStore();
    EXPECT_EQ(store->displayName(QStringLiteral("com.apple.tips")), "提示");
    EXPECT_EQ(store->displayName(QStringLiteral("x.y.widget")), "widget");
    EXPECT_EQ(store->displayName(QStringLiteral("")), "");
    EXPECT_EQ(store->displayName(QStringLiteral("org.kde.kate")), "Kate");
}

TEST(NotifyStore, ShutdownStopsPollingAndSavesAtOnce) {
    World w;
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9))};
    auto store = w.makeStore(true);
    w.time.advance(milliseconds(0));
    ASSERT_EQ(w.events.startedAtMs.size(), 1u);
    store->shutdown();
    ASSERT_EQ(w.files.writesAtMs.size(), 1u);
    EXPECT_EQ(w.files.writesAtMs[0], w.nowMs());
    w.time.advance(seconds(60));
    EXPECT_EQ(w.events.startedAtMs.size(), 1u);
    EXPECT_EQ(w.files.writesAtMs.size(), 1u);
    EXPECT_EQ(w.savedArchive().records.size(), 1u);
}

TEST(NotifyStore, RescanRunsOnePollAsItsOwnTask) {
    World w;
    auto store = w.makeStore();
    store->rescanAll();
    EXPECT_TRUE(w.events.startedAtMs.empty());
    w.time.advance(milliseconds(0));
    EXPECT_EQ(w.events.startedAtMs.size(), 1u);
    // A store that is gone cancels what it started.
    store->rescanAll();
    store.reset();
    w.time.advance(seconds(10));
    EXPECT_EQ(w.events.startedAtMs.size(), 1u);
}

TEST(NotifyStore, DamagedArchiveIsSetAsideAndReplacedByTheNextSave) {
    World w;
    ASSERT_EQ(w.files.createFolders(w.dir.str() + "/Pelmora"), 0);
    ASSERT_EQ(w.files.writeFileAtomically(w.archivePath, R"({"records":[{"id":"x"}]})"), 0);
    w.files.writesAtMs.clear();
    auto store = w.makeStore();
    EXPECT_TRUE(store->records().empty());
    const auto listing = w.files.listFolder(w.dir.str() + "/Pelmora");
    ASSERT_EQ(listing.names.size(), 1u);
    EXPECT_NE(listing.names[0].find("history.json.damaged-"), std::string::npos);
    // Even a poll that brings nothing writes the new, empty archive.
    store->pollOnce();
    w.time.advance(seconds(3));
    EXPECT_EQ(w.files.writesAtMs.size(), 1u);
    EXPECT_EQ(fileContents(w.archivePath),
              R"({"lastRowID":0,"records":[],"uuidToBundleID":{},"version":2})");
}

// An archive this run could not read for a passing reason, or a damaged one that could
// not be moved aside, is never replaced: the records stay in memory, and the store says so
// once. A damaged file that was moved aside is replaced as before.
TEST(NotifyStore, AnArchiveThatCouldNotBeReadIsNeverOverwritten) {
    struct Case {
        const char* what;
        std::optional<int> readFailure;
        std::optional<int> renameFailure;
        bool writes;
    };
    const Case cases[] = {
        {"permission", EACCES, std::nullopt, false},
        {"not permitted", EPERM, std::nullopt, false},
        {"too many open files", EMFILE, std::nullopt, false},
        {"too many open files in the system", ENFILE, std::nullopt, false},
        {"input/output error", EIO, std::nullopt, false},
        {"damaged, cannot be moved aside", std::nullopt, EBUSY, false},
        {"too large, moved aside", platform::fileTooLarge, std::nullopt, true},
        {"damaged, moved aside", std::nullopt, std::nullopt, true},
    };
    const std::string refusal = "无法读取本地归档，本次运行不会写入，以免覆盖它";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        const std::string damaged = R"({"records":[{"id":"x"}]})";
        ASSERT_EQ(w.files.createFolders(w.dir.str() + "/Pelmora"), 0);
        ASSERT_EQ(w.files.writeFileAtomically(w.archivePath, damaged), 0);
        w.files.writesAtMs.clear();
        w.files.readFailure = c.readFailure;
        w.files.renameFailure = c.renameFailure;
        w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9))};
        auto store = w.makeStore(true);
        if (!c.writes) {
            EXPECT_EQ(store->toast(), refusal);
            EXPECT_TRUE(store->toastIsError());
            // And in the window for the whole run, whether or not a tray replaced the toast.
            EXPECT_EQ(store->archiveNotice().toStdString(), refusal);
        } else {
            EXPECT_EQ(store->toast(), std::nullopt);
            EXPECT_TRUE(store->archiveNotice().isEmpty());
        }
        QSignalSpy toasts(store.get(), &NotifyStore::toastMessageChanged);
        w.time.advance(seconds(20)); // polls and their saves
        store->shutdown();
        EXPECT_EQ(store->records().size(), 1u);
        if (c.writes) {
            EXPECT_FALSE(w.files.writesAtMs.empty());
            EXPECT_EQ(w.savedArchive().records.size(), 1u);
        } else {
            EXPECT_TRUE(w.files.writesAtMs.empty());
            // Kept where it was, not set aside: the next run reads it if it can.
            EXPECT_EQ(fileContents(w.archivePath), damaged);
            EXPECT_EQ(w.files.listFolder(w.dir.str() + "/Pelmora").names,
                      std::vector<std::string>{"history.json"});
            // Said once: the message only went away.
            EXPECT_EQ(toasts.count(), 1);
            EXPECT_EQ(store->toast(), std::nullopt);
        }
    }
}

// The UI smoke test: a damaged archive and an interrupted save's leftover stay as they are,
// and neither polls, clearing nor quitting writes.
TEST(NotifyStore, AReadOnlyRunLeavesTheFolderAsItFoundIt) {
    World w;
    w.readOnly = true;
    ASSERT_EQ(w.files.createFolders(w.dir.str() + "/Pelmora"), 0);
    ASSERT_EQ(w.files.writeFileAtomically(w.archivePath, "damaged"), 0);
    ASSERT_EQ(w.files.writeFileAtomically(w.dir.str() + "/Pelmora/.history.json.a8Xk2Z", "x"), 0);
    w.files.writesAtMs.clear();
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9))};
    auto store = w.makeStore();
    store->pollOnce();
    w.time.advance(seconds(20));
    store->clearHistory();
    store->shutdown();
    EXPECT_TRUE(w.files.writesAtMs.empty());
    EXPECT_EQ(fileContents(w.archivePath), "damaged");
    auto names = w.files.listFolder(w.dir.str() + "/Pelmora").names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".history.json.a8Xk2Z", "history.json"}));
    EXPECT_TRUE(store->archiveNotice().isEmpty());
}

// Links the reader skipped in the stream folders are named once, not at every poll.
TEST(NotifyStore, SkippedLinksInTheStreamsAreNamedOnce) {
    World w;
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9))};
    w.events.streams.skippedLinks = {"/h/Library/Biome/streams/restricted/x/local/\u202Eevil",
                                     "/h/other"};
    auto store = w.makeStore();
    QSignalSpy toasts(store.get(), &NotifyStore::toastMessageChanged);
    store->pollOnce();
    EXPECT_EQ(store->toast(), "已跳过事件流中的符号链接：/h/Library/Biome/streams/restricted/x/"
                              "local/\\u202eevil 等 2 个");
    EXPECT_TRUE(store->toastIsError());
    EXPECT_EQ(store->records().size(), 1u);
    store->pollOnce();
    EXPECT_EQ(toasts.count(), 1);
}

TEST(NotifyStore, UnwritableArchiveFolderFailsSilently) {
    World w;
    ASSERT_EQ(
        w.files.writeFileAtomically(w.dir.str() + "/blocker", "a file where a folder should be"),
        0);
    w.archivePath = w.dir.str() + "/blocker/Pelmora/history.json";
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9))};
    auto store = w.makeStore();
    store->pollOnce();
    w.time.advance(seconds(3));
    store->clearHistory();
    store->shutdown();
    EXPECT_EQ(store->toast(), "已清空本地归档（不影响系统数据）");
    EXPECT_FALSE(store->toastIsError());
}

TEST(NotifyStore, PropertiesSignalOnlyRealChanges) {
    World w;
    auto store = w.makeStore();
    QSignalSpy search(store.get(), &NotifyStore::searchTextChanged);
    QSignalSpy selected(store.get(), &NotifyStore::selectedBundleIDChanged);
    QSignalSpy today(store.get(), &NotifyStore::todayOnlyChanged);
    QSignalSpy focus(store.get(), &NotifyStore::pendingSearchFocusRequestChanged);
    QSignalSpy access(store.get(), &NotifyStore::accessStatusChanged);
    store->setSearchText("a");
    store->setSearchText("a");
    store->setSelectedBundleIDValue(QStringLiteral("com.a"));
    store->setSelectedBundleIDValue(QStringLiteral("com.a"));
    store->setSelectedBundleIDValue(QVariant());
    store->setTodayOnly(true);
    store->setTodayOnly(true);
    store->setPendingSearchFocusRequest(true);
    store->setPendingSearchFocusRequest(true);
    store->pollOnce();
    store->pollOnce();
    // A poll that renames an archived event changes the records, not their number.
    QSignalSpy count(store.get(), &NotifyStore::recordCountChanged);
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9))};
    store->pollOnce();
    w.events.streams.events[0].appName = "Renamed";
    store->pollOnce();
    EXPECT_EQ(store->records()[0].appName, "Renamed");
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(selected.count(), 2);
    EXPECT_FALSE(store->selectedBundleIDValue().isValid());
    EXPECT_EQ(today.count(), 1);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(access.count(), 1);
}

TEST(NotifyStore, OpenMainWindowRequest) {
    World w;
    auto store = w.makeStore();
    store->requestOpenMainWindow(); // nothing set: nothing happens
    int opened = 0;
    store->setOnOpenMainWindowRequested([&] { ++opened; });
    store->requestOpenMainWindow();
    EXPECT_EQ(opened, 1);
}

TEST(NotifyStore, ObservableMembersAreNotifyingProperties) {
    World w;
    auto store = w.makeStore();
    const QMetaObject* meta = store->metaObject();
    for (const char* name :
         {"accessStatus", "searchText", "selectedBundleID", "todayOnly", "showMuted", "isPolling",
          "lastPolledAt", "toastMessage", "toastIsError", "pendingSearchFocusRequest",
          "pendingExportRequest", "settings", "todayCount", "todayInteracted", "mutedCount",
          "recordCount", "filteredCount"}) {
        const int index = meta->indexOfProperty(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_TRUE(meta->property(index).hasNotifySignal()) << name;
    }
    // The settings travel as one value, and come back as they went.
    auto value = store->property("settings").value<SettingsValue>();
    EXPECT_DOUBLE_EQ(value.pollIntervalSeconds, 3.0);
    value.pollIntervalSeconds = 6;
    value.mutedBundleIDs = {QStringLiteral("com.a")};
    ASSERT_TRUE(store->setProperty("settings", QVariant::fromValue(value)));
    EXPECT_EQ(store->settings(), NotifySettings({"com.a"}, false, 6, true));
    EXPECT_EQ(store->property("mutedBundleIDs").toStringList(),
              QStringList{QStringLiteral("com.a")});
}

TEST(NotifyStore, ReadsTheRealStreams) {
    World w;
    const std::string home = w.dir.str() + "/home";
    BiomeReader::Environment environment{w.files, w.time, home};
    StreamReaderSource reader(environment);
    auto services = w.services();
    NotifyStore store(StoreServices{services.clock, services.timers, services.locale,
                                    services.desktopEntries, services.workspace, services.savePanel,
                                    services.clipboard, services.preferences, services.files,
                                    reader, services.archivePath},
                      false);
    store.pollOnce();
    EXPECT_EQ(store.accessStatus(), DBAccessStatus::notFound);

    w.entries.add("org.example.app3", "应用三");
    ASSERT_EQ(
        testworld::StreamBuilder().generate(0, 10, 1'699'000'000, 5).write(w.files.real, home), 0);
    store.pollOnce();
    EXPECT_EQ(store.accessStatus(), DBAccessStatus::granted);
    ASSERT_EQ(store.records().size(), 15u); // ten deliveries, an interaction with every second one
    std::size_t named = 0, interactionsOfApp3 = 0;
    for (std::size_t i = 0; i < store.records().size(); ++i) {
        const auto& r = store.records()[i];
        if (r.bundleID == "org.example.app3") {
            EXPECT_EQ(r.appName, "应用三");
            ++named;
            interactionsOfApp3 += r.kind.isInteraction();
        }
    }
    EXPECT_EQ(named, 3u); // deliveries 3 and 8, and the interaction with 8
    EXPECT_EQ(interactionsOfApp3, 1u);
    EXPECT_EQ(store.appStats().size(), 5u);
    EXPECT_EQ(store.historyFile().uuidToBundleID.size(), 10u);
}

// In the application the streams are read on the store's worker: the poll is "polling"
// until the read has ended, a poll meanwhile is dropped, the merge comes out exactly as
// an inline poll's, and the loop's next wait begins only when the read has been merged.
TEST(NotifyStore, PollReadOnTheWorkerMergesAsInline) {
    const std::string uuid = "5B0C8D7E-0000-4000-8000-000000000001";
    const auto fill = [&](World& w) {
        w.entries.add("com.a", "Alpha");
        w.events.streams.events = {
            event("d|1", "com.a", local(2023, 11, 15, 9)),
            event("u|2", "unknown.app", local(2023, 11, 15, 9, 30), uuid, true),
            event("d|3", "com.b", local(2023, 11, 14, 22)),
            event("d|4", "com.a", local(2023, 11, 15, 9)), // same instant as d|1
        };
        w.events.streams.uuidToBundleID[uuid] = "com.b";
    };
    World inlineWorld;
    fill(inlineWorld);
    auto reference = inlineWorld.makeStore();
    reference->pollOnce();

    World w;
    w.readOnWorker = true;
    fill(w);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id readOn;
    std::atomic<bool> reading{false};
    w.events.during = [&] {
        readOn = std::this_thread::get_id();
        reading = true;
        released.wait();
    };
    auto store = w.makeStore(true);
    QSignalSpy polling(store.get(), &NotifyStore::isPollingChanged);
    w.time.advance(milliseconds(0)); // the loop's first poll starts its read
    ASSERT_TRUE(testsupport::waitUntil([&] { return reading.load(); }));
    EXPECT_TRUE(store->isPolling());
    EXPECT_TRUE(store->records().empty());
    store->pollOnce(); // dropped: one poll at a time
    store->rescanAll();
    w.time.advance(seconds(10)); // no wait runs out while the read is in flight
    release.set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store->isPolling(); }));
    EXPECT_NE(readOn, std::this_thread::get_id());
    EXPECT_EQ(polling.count(), 2); // on, then off
    EXPECT_EQ(store->accessStatus(), DBAccessStatus::granted);
    EXPECT_EQ(store->lastPolledAt(), w.time.now());
    EXPECT_EQ(w.events.startedAtMs.size(), 1u);
    EXPECT_EQ(column(store->filteredRecordsModel(), RecordListModel::IdRole),
              column(reference->filteredRecordsModel(), RecordListModel::IdRole));
    EXPECT_EQ(column(store->filteredRecordsModel(), RecordListModel::BundleIDRole),
              column(reference->filteredRecordsModel(), RecordListModel::BundleIDRole));
    EXPECT_EQ(column(store->filteredRecordsModel(), RecordListModel::AppNameRole),
              column(reference->filteredRecordsModel(), RecordListModel::AppNameRole));
    EXPECT_EQ(store->counters(), reference->counters());
    EXPECT_EQ(store->historyFile().uuidToBundleID, reference->historyFile().uuidToBundleID);

    // The next wait of the loop starts now, at the interval.
    w.events.during = nullptr;
    w.time.advance(milliseconds(2999));
    EXPECT_EQ(w.events.startedAtMs.size(), 1u);
    w.time.advance(milliseconds(1));
    EXPECT_TRUE(store->isPolling());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store->isPolling(); }));
    EXPECT_EQ(w.events.startedAtMs.size(), 2u);
}

// Quitting while a read is in flight saves what the archive holds and drops the read;
// a store destroyed during a read waits for it, since the read uses the services.
TEST(NotifyStore, ShutdownDuringAWorkerRead) {
    World w;
    w.readOnWorker = true;
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9))};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> reads{0};
    w.events.during = [&] {
        ++reads;
        released.wait();
    };
    auto store = w.makeStore();
    store->pollOnce();
    ASSERT_TRUE(testsupport::waitUntil([&] { return reads == 1; }));
    store->shutdown();
    ASSERT_EQ(w.files.writesAtMs.size(), 1u);
    release.set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store->isPolling(); }));
    EXPECT_TRUE(store->records().empty());
    w.time.advance(seconds(10));
    EXPECT_EQ(w.files.writesAtMs.size(), 1u); // nothing merged, nothing saved later

    std::promise<void> second;
    std::shared_future<void> secondReleased = second.get_future().share();
    w.events.during = [&] {
        ++reads;
        secondReleased.wait();
    };
    store->pollOnce(); // polling works again after a shutdown that dropped a read
    ASSERT_TRUE(testsupport::waitUntil([&] { return reads == 2; }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(milliseconds(50));
        second.set_value();
    });
    store.reset();
    releaser.join();
}

// Clearing while a read is in flight: the read merges every event again, as a poll after
// clearing does.
TEST(NotifyStore, ClearingDuringAWorkerRead) {
    World w;
    w.readOnWorker = true;
    w.events.streams.events = {event("d|1", "com.a", local(2023, 11, 15, 9)),
                               event("d|2", "com.a", local(2023, 11, 15, 9, 5))};
    auto store = w.makeStore();
    store->pollOnce();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store->isPolling(); }));
    ASSERT_EQ(store->records().size(), 2u);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reading{false};
    w.events.during = [&] {
        reading = true;
        released.wait();
    };
    store->pollOnce();
    ASSERT_TRUE(testsupport::waitUntil([&] { return reading.load(); }));
    store->clearHistory();
    EXPECT_TRUE(store->records().empty());
    release.set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store->isPolling(); }));
    EXPECT_EQ(store->records().size(), 2u);
}

// A scheduled save is written on the worker from a snapshot; quitting while it is still
// being written waits for it and then writes the archive as it is at quit, so that the
// older snapshot never lands last and nothing merged meanwhile is lost.
TEST(NotifyStore, QuitDuringABackgroundSaveWritesTheNewestArchiveLast) {
    World w;
    w.saveOnWorker = true;
    w.files.time = nullptr; // the manual clock stays on this thread
    std::atomic<int> writes{0};
    std::atomic<bool> writing{false}, release{false};
    w.files.duringWrite = [&] {
        if (writes++ == 0) {
            writing = true;
            while (!release)
                std::this_thread::sleep_for(milliseconds(1));
        }
    };
    w.events.streams.events = {event("d|1", "com.a", w.time.now() - minutes(2))};
    auto store = w.makeStore();
    store->pollOnce();
    w.time.advance(seconds(3)); // the scheduled save starts on the worker and stalls there
    for (int i = 0; i < 5000 && !writing; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_TRUE(writing);

    w.events.streams.events.push_back(event("d|2", "com.a", w.time.now() - minutes(1)));
    store->pollOnce();
    ASSERT_EQ(store->recordCount(), 2);
    std::thread releaser([&] {
        std::this_thread::sleep_for(milliseconds(50));
        release = true;
    });
    store->shutdown(); // waits for the stalled write, then writes at once
    releaser.join();
    EXPECT_EQ(writes, 2);
    const HistoryFile saved = w.savedArchive();
    ASSERT_EQ(saved.records.size(), 2u);
    EXPECT_EQ(saved.records[0].id, "d|2");
}

// Without a quit, the background save writes the snapshot, once.
TEST(NotifyStore, ScheduledSaveOnTheWorkerWritesTheSnapshot) {
    World w;
    w.saveOnWorker = true;
    w.files.time = nullptr;
    std::atomic<int> writes{0};
    w.files.duringWrite = [&] { ++writes; };
    w.events.streams.events = {event("d|1", "com.a", w.time.now() - minutes(2))};
    auto store = w.makeStore();
    store->pollOnce();
    w.time.advance(seconds(3));
    store.reset(); // waits for the write
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(w.savedArchive().records.size(), 1u);
}
