// SPDX-License-Identifier: GPL-3.0-or-later
// Applications by their control groups: the names desktops give, and the totals.

#include "ProcessCore/ApplicationGroup.h"
#include "ProcessCore/ProcessSampler.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeDesktopEntries.h"
#include "testsupport/fakes/FakeProcessSource.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using processcore::ApplicationGroup;
using processcore::ApplicationSummary;
using processcore::ProcessRow;
using processcore::ProcessSampler;
using processcore::ProcessSnapshot;
using processcore::testing::FakeProcessSource;

namespace {

// Checks two steps in turn: how a control group path is read into an application's id, launcher
// and unit path, and how a sampler uses those groups to gather processes into applications with
// totals. The first step is a table of paths run through applicationGroupOf, one test per row. The
// second puts fakes of the process source, clock and desktop entries behind a real ProcessSampler.
// CPU figures are differences, so those tests sample once for a baseline, advance the clock, raise
// the counters and sample again with the same sampler.
struct NameCase {
    const char* name;
    const char* path;
    std::optional<ApplicationGroup> expected;
};

class ApplicationGroupNames : public ::testing::TestWithParam<NameCase> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. The suite has no name generator and its tests are only numbered; the printed name is
// what tells a failing row apart.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

// Ends with a slash, so a unit name can be appended directly.
const std::string app = "/user.slice/user-1000.slice/user@1000.service/app.slice/";

} // namespace

// Compares the whole optional: id, launcher and unit path must all match, and a path that names no
// application must give nullopt rather than an empty group.
TEST_P(ApplicationGroupNames, NameTheApplication) {
    EXPECT_EQ(processcore::applicationGroupOf(GetParam().path), GetParam().expected);
}

// A scope must carry a random part after its last dash, while a service may carry one after '@' or
// none. So "app-gnome-org.gnome.TextEditor-4242.scope" gives launcher "gnome" and id
// "org.gnome.TextEditor", but "app-org.kde.kate.scope" gives nothing. Escaped dashes do not
// separate parts and become dashes only in the id and launcher; the third field keeps the path as
// the kernel spells it, cut after the unit when a sub-group follows. In
// "app-org.example.my-tool-5.scope" the text before the first dash is part of the id, not a
// launcher.
INSTANTIATE_TEST_SUITE_P(
    Desktops, ApplicationGroupNames,
    ::testing::Values(
        NameCase{"gnome_scope", "/a/app-gnome-org.gnome.TextEditor-4242.scope",
                 ApplicationGroup{"org.gnome.TextEditor", "gnome",
                                  "/a/app-gnome-org.gnome.TextEditor-4242.scope"}},
        NameCase{"scope_without_launcher", "/a/app-org.kde.kate-8b1e0f.scope",
                 ApplicationGroup{"org.kde.kate", "", "/a/app-org.kde.kate-8b1e0f.scope"}},
        NameCase{"service_with_random", "/a/app-gnome-org.gnome.Evince@77.service",
                 ApplicationGroup{"org.gnome.Evince", "gnome",
                                  "/a/app-gnome-org.gnome.Evince@77.service"}},
        NameCase{"service_without_random", "/a/app-org.kde.konsole.service",
                 ApplicationGroup{"org.kde.konsole", "", "/a/app-org.kde.konsole.service"}},
        NameCase{"flatpak", "/a/app-flatpak-org.gnome.Maps-12345.scope",
                 ApplicationGroup{"org.gnome.Maps", "flatpak",
                                  "/a/app-flatpak-org.gnome.Maps-12345.scope"}},
        NameCase{"escaped_dashes", "/a/app-gnome-org.example.My\\x2dEditor-22.scope",
                 ApplicationGroup{"org.example.My-Editor", "gnome",
                                  "/a/app-gnome-org.example.My\\x2dEditor-22.scope"}},
        NameCase{"escaped_launcher_and_id", "/a/app-my\\x2dlauncher-xdg\\x2duser\\x2ddirs-9.scope",
                 ApplicationGroup{"xdg-user-dirs", "my-launcher",
                                  "/a/app-my\\x2dlauncher-xdg\\x2duser\\x2ddirs-9.scope"}},
        NameCase{"unescaped_dashes_in_a_dotted_id", "/a/app-org.example.my-tool-5.scope",
                 ApplicationGroup{"org.example.my-tool", "", "/a/app-org.example.my-tool-5.scope"}},
        NameCase{"desktop_suffix", "/a/app-kde-org.kde.dolphin.desktop-7.scope",
                 ApplicationGroup{"org.kde.dolphin", "kde",
                                  "/a/app-kde-org.kde.dolphin.desktop-7.scope"}},
        NameCase{"sub_group_of_the_unit", "/a/app-gnome-firefox-3.scope/tab\\x2d1",
                 ApplicationGroup{"firefox", "gnome", "/a/app-gnome-firefox-3.scope"}},
        NameCase{"broken_escape_kept", "/a/app-org.x.Bad\\x2-1.scope",
                 ApplicationGroup{"org.x.Bad\\x2", "", "/a/app-org.x.Bad\\x2-1.scope"}},
        NameCase{"utf8_and_spaces", "/a/app-org.example.笔记 本-1.scope",
                 ApplicationGroup{"org.example.笔记 本", "", "/a/app-org.example.笔记 本-1.scope"}},
        NameCase{"scope_without_random", "/a/app-org.kde.kate.scope", std::nullopt},
        NameCase{"scope_with_empty_random", "/a/app-org.kde.kate-.scope", std::nullopt},
        NameCase{"bare_app_scope", "/a/app-.scope", std::nullopt},
        NameCase{"app_slice", "/a/app.slice", std::nullopt},
        NameCase{"dbus_service", "/a/dbus-:1.2-org.gnome.Shell@0.service", std::nullopt},
        NameCase{"session_scope", "/user.slice/user-1000.slice/session-2.scope", std::nullopt},
        NameCase{"root", "/", std::nullopt}, NameCase{"empty", "", std::nullopt}));

namespace {

struct World {
    std::shared_ptr<FakeProcessSource> source = std::make_shared<FakeProcessSource>(500);
    std::shared_ptr<testsupport::ManualTime> time = std::make_shared<testsupport::ManualTime>();
    std::shared_ptr<testsupport::FakeDesktopEntries> entries =
        std::make_shared<testsupport::FakeDesktopEntries>();
    // Declared after the three fakes because members are initialized in declaration order and the
    // sampler takes them in its initializer. It also keeps state between samples, which both the
    // CPU figures and the group read counts depend on.
    ProcessSampler sampler{source, time, entries};
    const std::string editor = app + "app-gnome-org.example.Editor-7.scope";
    const std::string terminal = app + "app-gnome-org.example.Terminal-8.scope";

    World() {
        // Only these two ids are installed. The viewer and the daemon have no entry here, so
        // neither can become an application through its group.
        entries->add("org.example.Editor", "Editor");
        entries->add("org.example.Terminal", "Terminal");
        source->add(FakeProcessSource::process(500, 1, "/opt/vantrel/vantrel"));
        // The editor and two helpers in its group; a terminal with a shell and a
        // program started from it, which shows a window of its own.
        for (const auto& [pid, parent, path] :
             std::vector<std::tuple<int, int, std::string>>{{10, 1, "/opt/editor/editor"},
                                                            {11, 10, "/opt/editor/lsp"},
                                                            {12, 10, "/opt/editor/helper"},
                                                            {20, 1, "/usr/local/bin/terminal"},
                                                            {21, 20, "/usr/local/bin/bash"},
                                                            {22, 21, "/opt/viewer/viewer"},
                                                            {23, 22, "/opt/viewer/render"},
                                                            {30, 1, "/usr/local/bin/daemon"}}) {
            source->add(FakeProcessSource::process(pid, parent, path));
            // Pids 10 to 12 go to the editor's group and 20 to 23 to the terminal's; 30 gets its
            // own group below.
            if (pid < 30)
                source->setGroup(pid, pid < 20 ? editor : terminal);
        }
        // A unit without the "app-" prefix names no application, even though an application-like
        // id appears inside it.
        source->setGroup(30, app + "dbus-:1.2-org.example.Daemon@0.service");
    }
    // The result points into the snapshot, so the snapshot must outlive it. Null means that no
    // application has this id.
    const ApplicationSummary* application(const ProcessSnapshot& s, const std::string& id) {
        for (const auto& a : s.applications)
            if (a.id == id)
                return &a;
        return nullptr;
    }
    const ProcessRow* row(const ProcessSnapshot& s, std::int32_t pid) {
        for (const auto& r : s.rows)
            if (r.pid() == pid)
                return &r;
        return nullptr;
    }
};

} // namespace

TEST(ApplicationsByGroup, EachGroupWithAnEntryIsOneApplicationWithItsTotals) {
    World w;
    // Group CPU is counted in microseconds, while addCpu below takes nanoseconds. This first value
    // is only the baseline.
    w.source->setGroupCpu(w.editor, 1'000'000);
    processcore::ApplicationMap windows;
    // The viewer's window names another application than the terminal's group.
    windows[22] = {"Viewer", std::string("/apps/org.example.Viewer.desktop"), true};
    // The first sample records the starting counters; without it there would be no interval to
    // measure the later CPU use against.
    w.sampler.sample(windows);
    w.time->advance(2000ms);
    // Four tenths of a second in the group over two seconds, though its live processes
    // show only a tenth: a child that ended meanwhile used the rest.
    w.source->setGroupCpu(w.editor, 1'400'000);
    // Added after the baseline, so these amounts fall wholly within the two seconds: 0.1 s for the
    // editor's child, 0.2 s each for the viewer and its child, 0.02 s for the shell.
    w.source->addCpu(11, 100'000'000);
    w.source->addCpu(22, 200'000'000);
    w.source->addCpu(23, 200'000'000);
    w.source->addCpu(21, 20'000'000);
    const auto s = w.sampler.sample(windows);

    const auto* editor = w.application(s, "org.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "Editor");
    EXPECT_EQ(editor->processCount, 3u);
    EXPECT_EQ(editor->memory, 3 << 20);
    // The group went from 1.0 s to 1.4 s, and 0.4 s over 2 s is 20 percent. Summing the live
    // processes would give only 0.1 s, or 5 percent.
    EXPECT_DOUBLE_EQ(editor->cpu, 20.0);
    EXPECT_EQ(editor->groups, std::vector<std::string>{w.editor});
    // The window map does not mention the editor: a group with an installed entry is enough to
    // make it a foreground application.
    EXPECT_TRUE(editor->isForegroundApp);
    for (const int pid : {10, 11, 12}) {
        EXPECT_EQ(w.row(s, pid)->applicationId, "org.example.Editor") << pid;
        EXPECT_TRUE(w.row(s, pid)->isForegroundApp) << pid;
    }

    // The window decides for the viewer and its child; the terminal keeps the rest of
    // its group, which is no longer its own, so its CPU is its processes' own.
    const auto* viewer = w.application(s, "org.example.Viewer");
    ASSERT_TRUE(viewer);
    // Pid 23 has no window of its own and is counted here through its parent, 22. The id is the
    // desktop file's name without directory and suffix.
    EXPECT_EQ(viewer->processCount, 2u);
    // 0.2 s for each of the two processes makes 0.4 s over 2 s.
    EXPECT_DOUBLE_EQ(viewer->cpu, 20.0);
    // The viewer runs inside the terminal's group, so it may not claim that group as its own.
    EXPECT_TRUE(viewer->groups.empty());
    EXPECT_EQ(w.row(s, 23)->applicationId, "org.example.Viewer");
    const auto* terminal = w.application(s, "org.example.Terminal");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->processCount, 2u);
    // Only the shell used CPU: 0.02 s over 2 s is 1 percent. No group counter is set for the
    // terminal.
    EXPECT_DOUBLE_EQ(terminal->cpu, 1.0);
    EXPECT_TRUE(terminal->groups.empty());

    // A process in a group named for no installed entry belongs to no application.
    EXPECT_EQ(w.row(s, 30)->applicationId, "");
    EXPECT_FALSE(w.row(s, 30)->isForegroundApp);
    EXPECT_EQ(w.row(s, 500)->applicationId, "");
    // Editor, viewer and terminal; the daemon and the monitor add no entry.
    EXPECT_EQ(s.applications.size(), 3u);
}

TEST(ApplicationsByGroup, TheGroupIsReadTwicePerProcessThenKeptWhileItsIdentityStands) {
    World w;
    w.sampler.sample({});
    const int first = w.source->groupReadCount();
    // One read for each of the eight listed processes and one for pid 500.
    EXPECT_EQ(first, 9);
    // A launcher moves its new application into the application's group right after
    // starting it: the second look still sees the move.
    w.source->setGroup(30, w.editor);
    w.sampler.sample({});
    // The second sample reads all nine again, for 18 in all; the third, below, must add none.
    EXPECT_EQ(w.source->groupReadCount(), 2 * first);
    auto s = w.sampler.sample({});
    EXPECT_EQ(w.source->groupReadCount(), 2 * first);
    EXPECT_EQ(w.row(s, 30)->applicationId, "org.example.Editor");
    // A new process with the same pid is looked at afresh.
    w.source->add(FakeProcessSource::process(30, 1, "/usr/local/bin/daemon"));
    // Pid, parent and path stay the same, so the later start time alone marks this as another
    // process.
    w.source->update(30, [](platform::ProcessRecord& r) { r.info.startSeconds += 5; });
    w.source->setGroup(30, app + "other.scope");
    s = w.sampler.sample({});
    // 18 reads plus one for the new process; the other eight keep the groups already read.
    EXPECT_EQ(w.source->groupReadCount(), 2 * first + 1);
    EXPECT_EQ(w.row(s, 30)->applicationId, "");
}
