// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIo.h"
#include "platform/linux/LinuxWorkspace.h"
#include "testsupport/TempDir.h"

#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using platform::LinuxWorkspace;
namespace links = platform::SettingsLinks;

namespace {

// PATH holds only `dir` while the object lives.
struct ScopedPath {
    std::string old;
    // The old value is copied before setenv may invalidate the pointer from getenv. The null test
    // is needed because a std::string cannot be built from a null pointer.
    explicit ScopedPath(const std::string& dir)
        : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", dir.c_str(), 1);
    }
    // Runs on an early return from a failed ASSERT too, so the changed PATH does not reach the
    // next test.
    ~ScopedPath() { setenv("PATH", old.c_str(), 1); }
};

// A fake program that records its arguments in `log`.
void fakeProgram(const testsupport::TempDir& dir, const std::string& name, const std::string& log) {
    // Written aside and renamed, so the test never reads a half-written log.
    const auto p = dir.write("bin/" + name, "#!/bin/sh\necho \"$0 $*\" > " + log +
                                                ".part && /bin/mv " + log + ".part " + log + "\n");
    // Without the execute bit the script could not be started as a program.
    chmod(p.c_str(), 0755);
}

// Gives an empty string if the file does not appear within 5 seconds or cannot be read. The result
// of the wait is ignored because the read that follows settles it.
std::string waitForFile(const std::filesystem::path& p) {
    (void)QTest::qWaitFor([&] { return std::filesystem::exists(p); }, 5000);
    auto text = platform::readWholeFile(AT_FDCWD, p.c_str(), 1 << 16);
    return text ? std::move(*text) : std::string();
}

} // namespace

TEST(LinuxWorkspace, SettingsLinksMapToDesktopModules) {
    using C = LinuxWorkspace::Command;
    const C gnome{"gnome-control-center", {"notifications"}};
    const C kde{"systemsettings", {"kcm_notifications"}};
    const C xfce{"xfce4-notifyd-config", {}};
    // With no desktop named the order is GNOME, KDE, Xfce. A named desktop moves its own command
    // to the front and the others keep their order, so {"XFCE"} gives Xfce, GNOME, KDE.
    EXPECT_EQ(LinuxWorkspace::settingsCommands(links::notifications, {}),
              (std::vector<C>{gnome, kde, xfce}));
    EXPECT_EQ(LinuxWorkspace::settingsCommands(links::notifications, {"XFCE"}),
              (std::vector<C>{xfce, gnome, kde}));
    // UBUNTU matches none of the commands, so KDE, the second name, decides which comes first.
    EXPECT_EQ(LinuxWorkspace::settingsCommands(links::focus, {"UBUNTU", "KDE"}),
              (std::vector<C>{kde, gnome, xfce}));
    EXPECT_EQ(
        LinuxWorkspace::settingsCommands(links::loginItems),
        (std::vector<C>{{"systemsettings", {"kcm_autostart"}}, {"xfce4-session-settings", {}}}));
    // Links with no counterpart on these desktops give an empty list, just as an unknown link
    // does.
    EXPECT_TRUE(LinuxWorkspace::settingsCommands(links::fullDiskAccess).empty());
    EXPECT_TRUE(LinuxWorkspace::settingsCommands(links::accessibility).empty());
    EXPECT_TRUE(LinuxWorkspace::settingsCommands("x-apple.systempreferences:unknown").empty());
}

TEST(LinuxWorkspace, PaneLinkWithNothingInstalledAnswersFalse) {
    testsupport::TempDir dir;
    // The folder exists but stays empty, so a search of PATH finds no program at all.
    dir.make("bin");
    ScopedPath path((dir.path() / "bin").string());
    LinuxWorkspace workspace;
    // Covers both reasons for a false answer: links whose commands are not installed, and links
    // that have no command.
    for (auto link : {links::notifications, links::focus, links::loginItems, links::fullDiskAccess,
                      links::accessibility}) {
        EXPECT_FALSE(workspace.hasSettingsPane(link)) << link;
        EXPECT_FALSE(workspace.openSettingsPane(link)) << link;
    }
    EXPECT_FALSE(workspace.openUrl("file:///tmp")); // no xdg-open either
}

TEST(LinuxWorkspace, PaneLinkStartsTheInstalledSettingsProgram) {
    testsupport::TempDir dir;
    const auto log = dir.path() / "called.txt";
    fakeProgram(dir, "systemsettings", log.string()); // KDE only: GNOME's program is absent
    ScopedPath path((dir.path() / "bin").string());
    LinuxWorkspace workspace;
    EXPECT_TRUE(workspace.hasSettingsPane(links::loginItems));
    EXPECT_TRUE(workspace.openSettingsPane(links::notifications));
    // The log holds the script's path and then its arguments, so the search is for the end of the
    // path together with the module name.
    EXPECT_NE(waitForFile(log).find("systemsettings kcm_notifications"), std::string::npos);
    // An installed settings program does not help a link that maps to no command.
    EXPECT_FALSE(workspace.openSettingsPane(links::accessibility));
}

namespace {

struct RevealCase {
    const char* name;
    const char* opener; // the fake xdg-open's script after the shebang; nullptr: none
    bool shown;
};

class Reveal : public ::testing::TestWithParam<RevealCase> {};

void PrintTo(const RevealCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

// Without a file manager on the bus, the folder goes to xdg-open, whose exit status is
// the answer. The call returns before that answer.
TEST_P(Reveal, FallsBackToOpeningTheFolderAndAnswersLater) {
    testsupport::TempDir dir;
    const auto log = dir.path() / "opened.txt";
    if (GetParam().opener) {
        // The script logs its arguments before it runs the case's own ending, so the log is there
        // even when the opener fails or is killed. It names /bin/mv in full because PATH holds
        // only the test's folder.
        const auto p =
            dir.write("bin/xdg-open", std::string("#!/bin/sh\necho \"$*\" > ") + log.string() +
                                          ".part && /bin/mv " + log.string() + ".part " +
                                          log.string() + "\n" + GetParam().opener);
        chmod(p.c_str(), 0755);
    }
    // The file name has a space, but only its folder is expected to reach the opener.
    const auto file = dir.write("docs/report one.pdf", "x");
    ScopedPath path((dir.path() / "bin").string());
    // Set before the workspace is created, so that no connection to a real session bus is found.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1); // no file manager service
    LinuxWorkspace workspace;
    std::optional<bool> shown;
    int answers = 0;
    // The counter is needed because `shown` keeps only the latest answer and would hide a second
    // call.
    workspace.revealInFileManager(file.string(), [&](bool s) {
        ++answers;
        shown = s;
    });
    // The answer must not come from within the call itself, not even when there is no xdg-open to
    // start.
    EXPECT_FALSE(shown.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 5000));
    EXPECT_EQ(*shown, GetParam().shown);
    // Without an opener no log is ever written, and waiting for it would only use up the 5
    // seconds. The expected line break comes from the script's echo.
    if (GetParam().opener) {
        EXPECT_EQ(waitForFile(log), "file://" + (dir.path() / "docs").string() + "\n");
    }
    // Leaves time for a mistaken second answer to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(answers, 1);
}

// Only exit status 0 counts as shown. In "killed" the script ends itself with a signal and so has
// no exit status of its own, which must also answer false. In "noXdgOpen" there is no program to
// start, yet the callback must still run.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reveal,
    ::testing::Values(RevealCase{"handled", "exit 0\n", true},
                      // xdg-open's own words for "no handler" and "the handler failed".
                      RevealCase{"noHandler", "exit 3\n", false},
                      RevealCase{"handlerFailed", "exit 4\n", false},
                      RevealCase{"killed", "kill -9 $$\n", false},
                      RevealCase{"noXdgOpen", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });
