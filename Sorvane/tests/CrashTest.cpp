// SPDX-License-Identifier: GPL-3.0-or-later
// Sorvane killed (SIGKILL) at a moment the test draws at random, during apply and during
// undo, as the real program on a folder of real files. After every kill: each file is
// exactly once either in its place or in its category folder, with its own content; every
// file in a category folder is one that the journal's batch names; and a later undo
// brings every file back. A few kills in every run, many with --stress.

#include "organizer-core/JournalRecords.h"
#include "organizer-core/Organizer.h"
#include "platform/UserFolders.h"
#include "testsupport/CrashRuns.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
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

namespace {

constexpr int fileCount = 1000;
const char* const extensions[] = {"txt", "png", "mp4", "mp3", "zip", "pdf", "key", "dmg"};

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

pid_t startSorvane(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{SORVANE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

struct Run {
    int status = -1;         // as waitpid gives it
    microseconds changing{}; // from its first move in the watched folder to its end
};

// Runs the program to its end, or kills it `killAfter` after its first move into or out of
// `watched` (the moves are a small part of a run that starts a whole program: a kill
// drawn over the whole run would seldom fall among them).
Run runSorvane(const std::vector<std::string>& arguments, const fs::path& watched,
               std::optional<microseconds> killAfter = std::nullopt) {
    Run run;
    const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events < 0 || inotify_add_watch(events, watched.c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0)
        return run;
    const pid_t pid = startSorvane(arguments);
    if (pid < 0)
        return run;
    std::optional<steady_clock::time_point> firstChange;
    while (!firstChange) {
        char buffer[4096];
        if (read(events, buffer, sizeof buffer) > 0)
            firstChange = steady_clock::now();
        else if (waitpid(pid, &run.status, WNOHANG) == pid)
            break; // it ended without changing anything
        else
            std::this_thread::sleep_for(200us);
    }
    close(events);
    if (!firstChange)
        return run;
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        kill(pid, SIGKILL);
    }
    waitpid(pid, &run.status, 0);
    run.changing = duration_cast<microseconds>(steady_clock::now() - *firstChange);
    return run;
}

class SorvaneCrash : public ::testing::Test {
protected:
    void SetUp() override {
        desk = dir.path() / "Desk";
        fs::create_directories(desk);
        for (int i = 0; i < fileCount; ++i) {
            const std::string name =
                "file " + std::to_string(i) + "." + extensions[i % std::size(extensions)];
            std::ofstream(desk / name, std::ios::binary) << "content of " << name;
            originals.insert(name);
        }
    }

    fs::path journalFolder() const {
        return fs::path(platform::applicationDataFolder()) / "Sorvane/History";
    }

    std::vector<desktop::MoveBatch> batches() const {
        std::vector<desktop::MoveBatch> all;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(journalFolder(), ec))
            if (entry.path().extension() == ".json")
                if (auto batch = desktop::readBatch(contentOf(entry.path())); batch.ok())
                    all.push_back(std::move(batch).value());
        return all;
    }

    // Every file once, in its place or in a category folder its batch names; the names of
    // those in category folders. Fails the test (with `when`) otherwise.
    std::set<std::string> checkEveryFileOnce(const std::string& when) {
        std::map<std::string, int> seen;
        std::set<std::string> moved;
        for (const auto& entry : fs::directory_iterator(desk)) {
            const std::string name = entry.path().filename().string();
            if (name == desktop::Organizer::outputName)
                continue;
            ++seen[name];
            EXPECT_EQ(contentOf(entry.path()), "content of " + name) << when;
        }
        const fs::path output = desk / std::string(desktop::Organizer::outputName);
        std::error_code ec;
        if (fs::is_directory(output, ec))
            for (const auto& group : fs::directory_iterator(output))
                for (const auto& entry : fs::directory_iterator(group.path())) {
                    const std::string name = entry.path().filename().string();
                    ++seen[name];
                    moved.insert(name);
                    EXPECT_EQ(contentOf(entry.path()), "content of " + name) << when;
                }
        for (const auto& name : originals)
            EXPECT_EQ(seen[name], 1) << when << ": " << name;
        EXPECT_EQ(seen.size(), originals.size()) << when;
        // The journal tells which: a moved file is an item of a batch that is not closed.
        std::set<std::string> named;
        for (const auto& batch : batches())
            if (!batch.isRestored)
                for (const auto& item : batch.items)
                    named.insert(item.name);
        for (const auto& name : moved)
            EXPECT_TRUE(named.count(name)) << when << ": " << name << " moved, not in the journal";
        return moved;
    }

    // Undoes every open batch to its end, then everything must be back in its place.
    void undoAllAndCheck(const std::string& when) {
        for (const auto& batch : batches())
            if (!batch.isRestored) {
                // Items the killed apply never moved are reported as issues: not a crash.
                const int status = runSorvane({"undo", batch.id}, desk).status;
                EXPECT_TRUE(WIFEXITED(status)) << when << ": undo " << batch.id << " " << status;
            }
        EXPECT_TRUE(checkEveryFileOnce(when + ", then undone").empty()) << when;
    }

    testsupport::TempDir dir{"sorvane-crash"};
    fs::path desk;
    std::set<std::string> originals;
};

// How long the uninterrupted command changes the folder here, so that kills fall within.
microseconds timed(const std::vector<std::string>& arguments, const fs::path& watched) {
    const Run run = runSorvane(arguments, watched);
    EXPECT_EQ(run.status, 0);
    return run.changing;
}

} // namespace

TEST_F(SorvaneCrash, KilledDuringApplyOrUndoLosesNothingAndUndoRestoresAll) {
    const microseconds applyTime = timed({"apply", desk.string()}, desk);
    ASSERT_EQ(checkEveryFileOnce("after a whole apply").size(), originals.size());
    ASSERT_EQ(batches().size(), 1u);
    const microseconds undoTime = timed({"undo", batches()[0].id}, desk);
    ASSERT_TRUE(checkEveryFileOnce("after a whole undo").empty());

    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    const int runs = testsupport::crashRuns(3, 40);
    int partial = 0; // kills that left some files moved and some not
    for (int run = 0; run < runs; ++run) {
        const bool duringUndo = run % 2 == 1;
        if (duringUndo) {
            ASSERT_EQ(runSorvane({"apply", desk.string()}, desk).status, 0);
        }
        const microseconds span = duringUndo ? undoTime : applyTime;
        const microseconds delay(std::uniform_int_distribution<std::int64_t>(
            0, span.count() + span.count() / 5)(random));
        std::vector<std::string> command{"apply", desk.string()};
        if (duringUndo)
            for (const auto& batch : batches())
                if (!batch.isRestored)
                    command = {"undo", batch.id};
        const int status = runSorvane(command, desk, delay).status;
        std::ostringstream when;
        when << (duringUndo ? "undo" : "apply") << " killed after " << delay.count() << " µs (seed "
             << seed << ", run " << run << ", status " << status << ")";
        const std::size_t moved = checkEveryFileOnce(when.str()).size();
        partial += moved != 0 && moved != originals.size();
        undoAllAndCheck(when.str());
        if (::testing::Test::HasFailure())
            break;
    }
    RecordProperty("killsMidway", partial);
}
