// SPDX-License-Identifier: GPL-3.0-or-later
// Pelmora killed (SIGKILL) while it polls and saves, as the real program (offscreen) over
// streams that keep growing. Half the kills fall at a moment drawn at random, half right
// after a save has begun writing its temporary file. After every kill the archive is
// either the last one saved or the new one: it decodes, and holds every record the
// previous archive held. What a killed save left behind is gone once the next Pelmora has
// started. A few kills in every run, many with --stress.

#include "notification-core/HistoryStore.h"
#include "pelmora-recorder/Recorder.h"
#include "pelmora-recorder/StreamFiles.h"
#include "platform/UserFolders.h"
#include "testsupport/CrashRuns.h"
#include "testsupport/SignalWaiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

pid_t startPelmora(const char* argument = nullptr) {
    char program[] = PELMORA;
    std::string extra = argument ? argument : "";
    char* argv[] = {program, argument ? extra.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The names of what interrupted saves leave: ".history.json.<random>.tmp".
std::set<std::string> leftovers(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".history.json.") && name.ends_with(".tmp"))
            names.insert(name);
    }
    return names;
}

// Deliveries into the event streams as the recorder writes them, `count` at a time.
class StreamWriter {
public:
    void add(int count) {
        pelmora::StreamFiles files(
            {platform::applicationDataFolder(), std::chrono::hours(24), nullptr, {}});
        const auto now = system_clock::now();
        for (int i = 0; i < count; ++i)
            files.delivery(now, pelmora::randomUUID(),
                           "org.example.App" + std::to_string(n_++ % 50), "App");
        files.flush(now);
    }

private:
    int n_ = 0;
};

} // namespace

TEST(PelmoraCrash, KilledDuringPollsAndSavesTheArchiveIsTheOldOrTheNewOne) {
    // No session bus: the program finds its single instance through its lock file only.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const fs::path folder = fs::path(platform::applicationDataFolder()) / "Pelmora";
    const fs::path archive = folder / "history.json";
    fs::remove_all(folder); // the tests of one process share its private home
    fs::create_directories(folder);
    StreamWriter streams;
    streams.add(20'000); // an archive that takes a while to write

    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    std::set<std::string> previous; // the ids of the archive after the previous kill
    std::set<std::string> left;     // what the previous kill left behind
    const int runs = testsupport::crashRuns(4, 40);
    for (int run = 0; run < runs; ++run) {
        const bool atASave = run % 2 == 1;
        const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(inotify, 0);
        inotify_add_watch(inotify, folder.c_str(), IN_CREATE);
        const pid_t pelmora = startPelmora();
        ASSERT_GT(pelmora, 0);
        // The streams grow while it runs, so that every poll brings something to save.
        std::atomic<bool> writing{true};
        std::thread writer([&] {
            while (writing) {
                streams.add(20);
                std::this_thread::sleep_for(300ms);
            }
        });
        if (!left.empty()) {
            EXPECT_TRUE(testsupport::waitUntil(
                [&] {
                    for (const auto& name : left)
                        if (fs::exists(folder / name))
                            return false;
                    return true;
                },
                30s))
                << "what the killed save left is still there";
        }
        std::string when;
        if (atASave) {
            // Right after a save has created its temporary file, plus a little.
            const auto deadline = steady_clock::now() + 20s;
            bool saving = false;
            while (!saving && steady_clock::now() < deadline) {
                alignas(inotify_event) char buffer[4096];
                const ssize_t n = read(inotify, buffer, sizeof buffer);
                for (ssize_t at = 0; n > 0 && at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    const std::string name = event->len ? event->name : "";
                    saving =
                        saving || (name.starts_with(".history.json.") && name.ends_with(".tmp"));
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
                if (!saving)
                    std::this_thread::sleep_for(1ms);
            }
            const microseconds delay(std::uniform_int_distribution<int>(0, 30'000)(random));
            std::this_thread::sleep_for(delay);
            when = "during a save, " + std::to_string(delay.count()) + " µs after it began";
        } else {
            const milliseconds delay(std::uniform_int_distribution<int>(300, 8'000)(random));
            std::this_thread::sleep_for(delay);
            when = "at " + std::to_string(delay.count()) + " ms";
        }
        kill(pelmora, SIGKILL);
        waitpid(pelmora, nullptr, 0);
        writing = false;
        writer.join();
        close(inotify);
        SCOPED_TRACE("killed " + when + " (seed " + std::to_string(seed) + ", run " +
                     std::to_string(run) + ")");

        std::set<std::string> ids;
        if (fs::exists(archive)) {
            auto decoded = pelmora::HistoryStore::decode(contentOf(archive));
            ASSERT_TRUE(decoded.ok()) << decoded.error().description;
            for (const auto& r : decoded.value().records)
                ids.insert(r.id);
        }
        EXPECT_GE(ids.size(), previous.size()) << "the archive became shorter";
        for (const auto& id : previous)
            if (!ids.count(id)) {
                ADD_FAILURE() << "a saved record is gone: " << id;
                break;
            }
        // Only the archive and what a save left: nothing was set aside as damaged.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos)
                << entry.path();
        previous = std::move(ids);
        left = leftovers(folder);
        if (testing::Test::HasFailure())
            break;
    }

    // A last start cleans up, and an ordinary quit saves every event of the streams.
    const pid_t pelmora = startPelmora();
    ASSERT_GT(pelmora, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return leftovers(folder).empty(); }, 30s));
    const auto saved = [&] {
        auto file = pelmora::HistoryStore::decode(contentOf(archive));
        return file.ok() ? file.value().records.size() : std::size_t(0);
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return saved() >= 20'000; }, 60s)) << saved();
    // Its window up and its quit path in place (a signal before that ends it unsaved).
    std::this_thread::sleep_for(5s);
    kill(pelmora, SIGTERM);
    int status = 0;
    waitpid(pelmora, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    auto decoded = pelmora::HistoryStore::decode(contentOf(archive));
    ASSERT_TRUE(decoded.ok());
    EXPECT_GE(decoded.value().records.size(), std::max<std::size_t>(previous.size(), 20'000));
}

// The UI smoke test reads what is there and leaves it exactly so: a damaged archive is
// not set aside, a killed save's leftover is not removed, and quitting writes nothing.
TEST(PelmoraSmokeTest, LeavesTheArchiveFolderAsItFoundIt) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const fs::path folder = fs::path(platform::applicationDataFolder()) / "Pelmora";
    fs::remove_all(folder); // the tests of one process share its private home
    fs::create_directories(folder);
    std::ofstream(folder / "history.json") << "{\"records\":[{\"id\":\"x\"}]}";
    std::ofstream(folder / ".history.json.0z9y8x7w.tmp") << "partial";
    StreamWriter streams;
    streams.add(10);
    const auto before = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string() + "=" + contentOf(entry.path()));
        return names;
    };
    const auto expected = before();
    const pid_t pelmora = startPelmora("--ui-smoke-test");
    ASSERT_GT(pelmora, 0);
    std::this_thread::sleep_for(3s);
    kill(pelmora, SIGTERM);
    int status = 0;
    waitpid(pelmora, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(before(), expected);
}
