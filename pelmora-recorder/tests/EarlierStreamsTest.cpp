// SPDX-License-Identifier: GPL-3.0-or-later
// Moving an earlier version's stream files to where the streams live now: both streams,
// a name already taken, a folder that may not be changed, and two programs at once. A
// home built in a temporary folder; the data folder inside it as on a real system.
#include "pelmora-recorder/EarlierStreams.h"

#include "notification-core/StreamLocation.h"
#include "platform/FileIo.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

const std::string delivery = "Notification.Delivery";
const std::string usage = "Notification.Usage";

// Every file below `folder` (relative name -> contents).
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            auto text = platform::readWholeFile(AT_FDCWD, entry.path().c_str(), 1 << 20);
            files[fs::relative(entry.path(), folder).string()] = text ? *text : "?";
        }
    return files;
}

struct Home {
    testsupport::TempDir dir{"earlier-streams"};
    std::string home = dir.str();
    std::string data = dir.str() + "/.local/share";

    void earlier(const std::string& stream, const std::string& name, const std::string& text) {
        dir.write(fs::relative(earlierStreamFolder(home, stream), home).string() + "/" + name,
                  text);
    }
    void current(const std::string& stream, const std::string& name, const std::string& text) {
        dir.write(fs::relative(streamFolder(data, stream), home).string() + "/" + name, text);
    }
    std::map<std::string, std::string> moved() const { return tree(streamsRootIn(data)); }
};

TEST(EarlierStreams, BothStreamsMoveAndTheEmptiedFoldersGo) {
    Home h;
    h.earlier(delivery, "1700000000000000", "d1");
    h.earlier(delivery, "0000000000000001", "d0"); // an older recorder's or the system's
    h.earlier(usage, "1700000002000000", "u1");
    h.dir.write("Library/Preferences/keep.plist", "the user's");

    const auto result = moveEarlierStreams(h.home, h.data);
    EXPECT_EQ(result, (EarlierStreamsMove{3, 0, 0}));
    EXPECT_EQ(h.moved(), (std::map<std::string, std::string>{
                             {"Notification.Delivery/local/0000000000000001", "d0"},
                             {"Notification.Delivery/local/1700000000000000", "d1"},
                             {"Notification.Usage/local/1700000002000000", "u1"}}));
    // Biome and all below it are gone; Library still holds the user's own file.
    EXPECT_FALSE(fs::exists(h.home + "/Library/Biome"));
    EXPECT_EQ(tree(h.home + "/Library"),
              (std::map<std::string, std::string>{{"Preferences/keep.plist", "the user's"}}));
    EXPECT_EQ(fs::status(streamFolder(h.data, usage)).permissions() & fs::perms::all,
              fs::perms::owner_all);

    // Nothing left to do the second time; with nothing of the user's, Library goes too.
    fs::remove_all(h.home + "/Library/Preferences");
    h.earlier(usage, "1700000003000000", "u2");
    EXPECT_EQ(moveEarlierStreams(h.home, h.data), (EarlierStreamsMove{1, 0, 0}));
    EXPECT_FALSE(fs::exists(h.home + "/Library"));
    EXPECT_EQ(moveEarlierStreams(h.home, h.data), EarlierStreamsMove{});
}

TEST(EarlierStreams, ATakenNameKeepsBothFiles) {
    Home h;
    h.current(delivery, "1700000000000000", "new");
    h.current(delivery, "1700000000000000-1", "new too");
    h.earlier(delivery, "1700000000000000", "old");
    EXPECT_EQ(moveEarlierStreams(h.home, h.data), (EarlierStreamsMove{1, 0, 0}));
    EXPECT_EQ(h.moved(), (std::map<std::string, std::string>{
                             {"Notification.Delivery/local/1700000000000000", "new"},
                             {"Notification.Delivery/local/1700000000000000-1", "new too"},
                             {"Notification.Delivery/local/1700000000000000-2", "old"}}));
    EXPECT_FALSE(fs::exists(h.home + "/Library"));
}

// Folders that were empty before are not "emptied by the move", and stay.
TEST(EarlierStreams, AnEmptyEarlierFolderStays) {
    Home h;
    h.dir.make(fs::relative(earlierStreamFolder(h.home, usage), h.home).string());
    EXPECT_EQ(moveEarlierStreams(h.home, h.data), EarlierStreamsMove{});
    EXPECT_TRUE(fs::is_directory(earlierStreamFolder(h.home, usage)));
    EXPECT_FALSE(fs::exists(h.data)); // nothing to move: nothing made
}

TEST(EarlierStreams, AFolderThatMayNotBeChangedKeepsItsFiles) {
    Home h;
    h.earlier(delivery, "1700000000000000", "d1");
    h.earlier(usage, "1700000002000000", "u1");
    // The whole home belongs to the user the child runs as (the unprivileged one under
    // root); the earlier delivery folder is read-only to it.
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(h.home))
            ASSERT_EQ(lchown(entry.path().c_str(), testsupport::unprivilegedUid,
                             testsupport::unprivilegedGid),
                      0);
        ASSERT_EQ(chown(h.home.c_str(), testsupport::unprivilegedUid, testsupport::unprivilegedGid),
                  0);
    }
    ASSERT_EQ(chmod(earlierStreamFolder(h.home, delivery).c_str(), 0500), 0);
    const auto child = testsupport::runUnprivileged([&] {
        const auto result = moveEarlierStreams(h.home, h.data);
        return result == EarlierStreamsMove{1, 1, EACCES} ? 0 : 1;
    });
    EXPECT_EQ(child.exitStatus, 0);
    ASSERT_EQ(chmod(earlierStreamFolder(h.home, delivery).c_str(), 0700), 0);
    // The usage file moved; the delivery file and every folder leading to it stay.
    EXPECT_EQ(h.moved(), (std::map<std::string, std::string>{
                             {"Notification.Usage/local/1700000002000000", "u1"}}));
    EXPECT_EQ(
        tree(h.home + "/Library"),
        (std::map<std::string, std::string>{
            {"Biome/streams/restricted/Notification.Delivery/local/1700000000000000", "d1"}}));
}

// Pelmora and the recorder starting together: every file ends up in the new place once.
TEST(EarlierStreams, TwoProgramsAtOnceMoveEveryFileOnce) {
    for (int round = 0; round < 5; ++round) {
        Home h;
        std::map<std::string, std::string> expected;
        for (int i = 0; i < 200; ++i) {
            const std::string name = std::to_string(1700000000000000LL + i);
            h.earlier(i % 2 ? usage : delivery, name, "file " + name);
            expected[(i % 2 ? usage : delivery) + "/local/" + name] = "file " + name;
        }
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int c = 0; c < 2; ++c) {
            const pid_t pid = fork();
            if (pid == 0) {
                char byte;
                close(go[1]);
                // Both wait for the same signal to start.
                if (read(go[0], &byte, 1) != 0)
                    _exit(3);
                _exit(moveEarlierStreams(h.home, h.data).left == 0 ? 0 : 1);
            }
            children.push_back(pid);
        }
        close(go[0]);
        close(go[1]); // lets both go at once
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
        }
        EXPECT_EQ(h.moved(), expected) << round;
        EXPECT_FALSE(fs::exists(h.home + "/Library")) << round;
    }
}

} // namespace
