// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/TempDir.h"
#include "testsupport/XcbTestWindows.h"
#include "testsupport/XvfbSession.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;
using platform::LinuxRunningApplications;
using platform::RunningApplication;
using platform::testing::TestWindowProcess;
using platform::testing::TestWindowSpec;

namespace {

// The user's desktop entries: one for the test editor, matched by its window class.
struct Entries {
    // The window class in the entry, VantrelEditor, is what the editor window in the first test
    // carries; the Exec path plays no part in its expected result.
    testsupport::TempDir dir{"entries"};
    std::shared_ptr<platform::LinuxDesktopEntries> entries;
    std::string editorPath;
    Entries() {
        // The file gives both a plain Name and a zh_CN one, so a test can tell whether the locale
        // was respected: with the locale passed below, the expected name is 编辑器 and not Editor.
        editorPath =
            dir.write("data/applications/org.example.Editor.desktop",
                      "[Desktop Entry]\nType=Application\nName=Editor\nName[zh_CN]=编辑器\n"
                      "Exec=/opt/editor/bin/editor %F\nStartupWMClass=VantrelEditor\n")
                .string();
        // The folder handed over is the data root; the entry itself lies in its applications
        // subfolder.
        entries = std::make_shared<platform::LinuxDesktopEntries>(
            std::vector<std::string>{(dir.path() / "data").string()}, "zh_CN.UTF-8");
    }
};

// Gives a copy of the entry for `pid`, or nothing. It goes through the whole list instead of
// stopping at the first match, so that a process listed twice fails the test. The check does not
// end the test, and the later of the two entries would be returned.
std::optional<RunningApplication> find(const std::vector<RunningApplication>& apps, pid_t pid) {
    std::optional<RunningApplication> found;
    for (const auto& app : apps) {
        if (app.processIdentifier != pid)
            continue;
        EXPECT_FALSE(found) << "pid " << pid << " listed twice";
        found = app;
    }
    return found;
}

// Waits until every one of `pids` is listed.
bool listed(LinuxRunningApplications& apps, const std::vector<pid_t>& pids) {
    // Each try takes a new list and wants all the pids in that same list, so a process that shows
    // up only briefly does not count. After 10 seconds the answer is false.
    return testsupport::waitUntil(
        [&] {
            const auto list = apps.runningApplications();
            for (const pid_t pid : pids)
                if (!find(list, pid))
                    return false;
            return true;
        },
        10s);
}

} // namespace

TEST(LinuxRunningApplications, ListsTheProcessesOfManagedWindowsOnce) {
    START_MANAGED_DISPLAY_OR_SKIP(x);
    Entries entries;
    // Created before any of the windows, so the list has to pick up windows that appear during its
    // lifetime.
    LinuxRunningApplications apps(entries.entries);

    // Two windows share one pid here; find() reports a failure if that gives two entries.
    TestWindowProcess editor(TestWindowSpec().named("VantrelEditor", "untitled").count(2));
    TestWindowProcess plain(TestWindowSpec().named("NoEntry", "固执的窗口"));
    TestWindowProcess panel(TestWindowSpec().named("Panel", "panel").asPanel());
    // A pid is only meaningful on its own machine, so a window from another host must not be
    // matched to a local process.
    TestWindowProcess remote(
        TestWindowSpec().named("Remote", "remote").onMachine("elsewhere.invalid"));
    TestWindowProcess anonymous(TestWindowSpec().named("Anonymous", "anonymous").withoutPid());
    for (auto* p : {&editor, &plain, &panel, &remote, &anonymous})
        ASSERT_EQ(p->report(), "ready");
    // The remote process is left out, because waiting for it would use up the whole time. Its
    // absence is checked below, in a list taken after the other four have been seen.
    ASSERT_TRUE(listed(apps, {editor.pid(), plain.pid(), panel.pid(), anonymous.pid()}));

    const auto list = apps.runningApplications();
    // The window title is "untitled", but the name and the path must come from the matching
    // desktop entry.
    EXPECT_EQ(find(list, editor.pid()),
              (RunningApplication{editor.pid(), "编辑器", entries.editorPath, true, false}));
    // No entry has this window class, so the window's title serves as the name and there is no
    // path.
    EXPECT_EQ(find(list, plain.pid()),
              (RunningApplication{plain.pid(), "固执的窗口", std::nullopt, true, false}));
    // A process with nothing but a panel is still listed, only not as a regular application.
    EXPECT_EQ(find(list, panel.pid())->isRegular, false);
    EXPECT_FALSE(find(list, remote.pid()));
    // A window without _NET_WM_PID belongs to the process behind its client connection.
    EXPECT_EQ(find(list, anonymous.pid()),
              (RunningApplication{anonymous.pid(), "anonymous", std::nullopt, true, false}));
    // Looking up a single pid must agree with the list in each compared field, and must leave out
    // the remote process as well.
    EXPECT_EQ(apps.runningApplication(plain.pid()), find(list, plain.pid()));
    EXPECT_FALSE(apps.runningApplication(remote.pid()));
}

TEST(LinuxRunningApplications, AQuitRequestClosesTheWindowsThroughTheWindowManager) {
    START_MANAGED_DISPLAY_OR_SKIP(x);
    // The temporary Entries, with its folder, is gone after this statement. Nothing below compares
    // a name or path from a desktop entry.
    LinuxRunningApplications apps(Entries().entries);
    TestWindowProcess polite(TestWindowSpec().named("Polite", "polite").count(2));
    TestWindowProcess stubborn(TestWindowSpec().named("Stubborn", "stubborn").refusing());
    TestWindowProcess withoutPid(TestWindowSpec().named("NoPid", "no pid").withoutPid());
    ASSERT_EQ(polite.report(), "ready");
    ASSERT_EQ(stubborn.report(), "ready");
    ASSERT_EQ(withoutPid.report(), "ready");
    ASSERT_TRUE(listed(apps, {polite.pid(), stubborn.pid(), withoutPid.pid()}));

    // The window names no pid, so the request has to find it by the same route as the list does.
    EXPECT_TRUE(apps.terminate(withoutPid.pid()));
    EXPECT_EQ(withoutPid.report(), "asked");
    EXPECT_TRUE(withoutPid.exited(10s));

    EXPECT_TRUE(apps.terminate(polite.pid()));
    EXPECT_EQ(polite.report(), "asked");
    EXPECT_TRUE(polite.exited(10s));

    // True says that the request was made, not that the program ended. The refusing process
    // reports "asked", is still running 300 ms later and can still be looked up.
    EXPECT_TRUE(apps.terminate(stubborn.pid()));
    EXPECT_EQ(stubborn.report(), "asked");
    EXPECT_FALSE(stubborn.exited(300ms));
    EXPECT_TRUE(apps.runningApplication(stubborn.pid()));

    // The end of the process and the loss of its windows are separate events, so the lookup is
    // repeated until the pid is gone. Only then must a further request answer false, as no window
    // is left to ask.
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return !apps.runningApplication(polite.pid()); }, 10s));
    EXPECT_FALSE(apps.terminate(polite.pid()));
    // The list kept between calls follows the windows that went away.
    const auto after = apps.runningApplications();
    EXPECT_FALSE(find(after, polite.pid()));
    EXPECT_FALSE(find(after, withoutPid.pid()));
    EXPECT_TRUE(find(after, stubborn.pid()));
}

TEST(LinuxRunningApplications, WithoutAWindowManagerUsesMappedTopLevelWindows) {
    // A missing program skips the test, while a display server that is installed but does not
    // start fails it.
    const testsupport::XvfbSession::Options options{};
    if (const auto missing =
            testsupport::requirePrograms(testsupport::XvfbSession::programs(options)))
        GTEST_SKIP() << *missing;
    testsupport::XvfbSession x(options);
    ASSERT_TRUE(x.ok()) << x.error();
    LinuxRunningApplications apps(Entries().entries);
    TestWindowProcess shown(TestWindowSpec().named("Shown", "shown"));
    TestWindowProcess hidden(TestWindowSpec().named("Hidden", "hidden").unmapped());
    ASSERT_EQ(shown.report(), "ready");
    ASSERT_EQ(hidden.report(), "ready");
    ASSERT_TRUE(listed(apps, {shown.pid()}));
    // The hidden process has reported ready and the shown one is already listed, so the hidden one
    // is missing because its window is unmapped and not because it is late.
    EXPECT_FALSE(apps.runningApplication(hidden.pid()));
    EXPECT_EQ(apps.runningApplication(shown.pid())->localizedName, "shown");

    // The polite request has to reach the window even with no window manager to pass it on.
    EXPECT_TRUE(apps.terminate(shown.pid()));
    EXPECT_EQ(shown.report(), "asked");
    EXPECT_TRUE(shown.exited(10s));
    // Without a window manager the kept list follows the top-level windows themselves.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return !find(apps.runningApplications(), shown.pid()); }, 10s));
    // The kept list must grow again too: this window appears after the first one has been dropped.
    TestWindowProcess later(TestWindowSpec().named("Later", "later"));
    ASSERT_EQ(later.report(), "ready");
    EXPECT_TRUE(listed(apps, {later.pid()}));
}

TEST(LinuxRunningApplications, WithoutADisplayThereAreNone) {
    // The value is copied before unsetenv, which may invalidate the pointer from getenv.
    // Afterwards `saved` is only compared with null, to tell an unset variable from an empty one.
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved ? saved : "";
    unsetenv("DISPLAY");
    LinuxRunningApplications apps(Entries().entries);
    EXPECT_TRUE(apps.runningApplications().empty());
    EXPECT_FALSE(apps.runningApplication(getpid()));
    EXPECT_FALSE(apps.terminate(getpid()));
    // A display named explicitly but not reachable must give an empty list too, here even without
    // desktop entries.
    EXPECT_TRUE(LinuxRunningApplications(nullptr, ":4093").runningApplications().empty());
    // The checks above are all non-fatal, so this restoring step is reached even when one of them
    // fails. A variable that was unset stays unset.
    if (saved)
        setenv("DISPLAY", previous.c_str(), 1);
}
