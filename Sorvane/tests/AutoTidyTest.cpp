// SPDX-License-Identifier: GPL-3.0-or-later
// The "自动整理" switch with the real program: the autostart entry, and the watcher it
// starts and stops.

#include "Sorvane/AutoTidy.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Whether a process holds the watcher's lock.
bool lockHeld(const fs::path& lock) {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

template <class Condition> bool within(std::chrono::milliseconds limit, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

TEST(AutoTidy, SwitchingOnWritesTheEntryAndStartsTheWatcherOffUndoesBoth) {
    testsupport::TempDir home{"sorvane-autotidy"};
    // The watcher started by the switch inherits this environment.
    ::setenv("HOME", home.str().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);
    const fs::path desktop = home.make("Desktop");
    const fs::path lock = home.path() / ".local/share/Sorvane/watch.lock";
    const sorvane::AutoTidy tidy(
        {(home.path() / ".config/autostart/sorvane-watch.desktop").string(), lock.string(),
         SORVANE_PROGRAM});
    EXPECT_FALSE(tidy.enabled());

    ASSERT_EQ(tidy.setEnabled(true), "");
    EXPECT_TRUE(tidy.enabled());
    std::ifstream entry(home.path() / ".config/autostart/sorvane-watch.desktop");
    const std::string text(std::istreambuf_iterator<char>(entry), {});
    EXPECT_NE(text.find("Exec=\"" + std::string(SORVANE_PROGRAM) + "\" watch\n"), std::string::npos)
        << text;
    ASSERT_TRUE(within(30s, [&] { return lockHeld(lock); })) << "the watcher did not start";

    // It works: a finished file moves. The watcher takes its lock before it starts watching,
    // and files already there when it starts stay; so a new name every two seconds, until
    // one of them has moved.
    int written = 0;
    const auto moved = [&] {
        for (int i = 0; i < written; ++i)
            if (fs::exists(desktop / ("桌面分类/文档/notes-" + std::to_string(i) + ".txt")))
                return true;
        return false;
    };
    bool anyMoved = false;
    for (int attempt = 0; attempt < 15 && !anyMoved; ++attempt) {
        std::ofstream(desktop / ("notes-" + std::to_string(written++) + ".txt")) << "text";
        anyMoved = within(2s, moved);
    }
    EXPECT_TRUE(anyMoved);

    ASSERT_EQ(tidy.setEnabled(false), "");
    EXPECT_FALSE(tidy.enabled());
    EXPECT_TRUE(within(30s, [&] { return !lockHeld(lock); })) << "the watcher did not stop";
    EXPECT_FALSE(tidy.stopWatcher()) << "nothing is left to stop";
}
