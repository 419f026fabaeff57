// SPDX-License-Identifier: GPL-3.0-or-later
// Applications on real control groups: a private sub-tree of the machine's hierarchy
// shaped like a desktop's, with children of this test moved in.

#include "ProcessCore/EndProcedure.h"
#include "ProcessCore/ProcessSampler.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxProcessSource.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/ControlGroupTree.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <time.h>

using namespace std::chrono_literals;
using processcore::ProcessSampler;
using processcore::ProcessSnapshot;
using processcore::testing::answer;
using processcore::testing::Child;

namespace {

int sleeper(int commands, int answers) {
    answer(answers, "ready");
    char c = 0;
    while (::read(commands, &c, 1) == 1 && c != 'q') {
    }
    return 0;
}

// A desktop's tree: the user's app.slice with an editor and a terminal, and their
// desktop entries.
struct Desktop {
    testsupport::ControlGroupTree tree;
    testsupport::TempDir data{"cgroup-apps"};
    // The sampler sees every process of the machine: ids of this test's own keep the
    // processes of a test running beside it out of its applications.
    const std::string editorId = "org.example.Editor" + std::to_string(::getpid());
    const std::string terminalId = "org.example.Terminal" + std::to_string(::getpid());
    std::string editor, terminal;
    std::shared_ptr<platform::LinuxProcessSource> source =
        std::make_shared<platform::LinuxProcessSource>();

    Desktop() {
        const std::string uid = std::to_string(::getuid());
        const std::string apps =
            "user.slice/user-" + uid + ".slice/user@" + uid + ".service/app.slice/";
        editor = tree.make(apps + "app-gnome-" + editorId + "-7.scope");
        terminal = tree.make(apps + "app-gnome-" + terminalId + "-8.scope");
        for (const auto& [id, name] :
             {std::pair<std::string, const char*>{editorId, "Editor"}, {terminalId, "Terminal"}})
            data.write("applications/" + id + ".desktop",
                       std::string("[Desktop Entry]\nType=Application\nExec=x\nName=") + name +
                           "\n");
    }
    std::shared_ptr<platform::LinuxDesktopEntries> entries() const {
        return std::make_shared<platform::LinuxDesktopEntries>(std::vector<std::string>{data.str()},
                                                               "");
    }
    // The group's processes that still run: one that has ended stays listed until its
    // parent collects it, and an orphan's new parent (the session's first process here)
    // may take its time.
    std::vector<std::int32_t> groupPids(const std::string& group) const {
        std::vector<std::int32_t> running;
        for (const std::int32_t pid :
             source->groupProcesses(group).value_or(std::vector<std::int32_t>{})) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            const std::string text((std::istreambuf_iterator<char>(stat)),
                                   std::istreambuf_iterator<char>());
            const auto end = text.rfind(')');
            if (end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z')
                running.push_back(pid); // gone altogether, or a zombie: not running
        }
        return running;
    }
};

#define REQUIRE_DESKTOP(d)                                                                         \
    if (!(d).tree.ok())                                                                            \
        GTEST_SKIP() << (d).tree.error();                                                          \
    ASSERT_FALSE((d).editor.empty());                                                              \
    ASSERT_FALSE((d).terminal.empty())

const processcore::ApplicationSummary* application(const ProcessSnapshot& s,
                                                   const std::string& id) {
    for (const auto& a : s.applications)
        if (a.id == id)
            return &a;
    return nullptr;
}

std::string applicationOf(const ProcessSnapshot& s, std::int32_t pid) {
    for (const auto& r : s.rows)
        if (r.pid() == pid)
            return r.applicationId;
    return "(no row)";
}

} // namespace

TEST(ApplicationsOnControlGroups, GroupsNameTheApplicationsAndTheirCpuCountsEndedChildren) {
    Desktop d;
    REQUIRE_DESKTOP(d);
    Child a(sleeper), b(sleeper), c(sleeper);
    for (Child* child : {&a, &b, &c})
        ASSERT_EQ(child->readLine(), "ready");
    ASSERT_TRUE(d.tree.move(a.pid(), d.editor));
    ASSERT_TRUE(d.tree.move(b.pid(), d.editor));
    ASSERT_TRUE(d.tree.move(c.pid(), d.terminal));
    ProcessSampler sampler(d.source, std::make_shared<platform::SystemClock>(), d.entries());
    sampler.sample({});
    const auto start = std::chrono::steady_clock::now();
    {
        // A short-lived child of the editor burns 0.3 s of CPU and is gone before the
        // next sample.
        Child burner([](int commands, int answers) {
            char c = 0;
            if (::read(commands, &c, 1) != 1)
                return 1;
            timespec t{};
            do
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            while (t.tv_sec * 1000 + t.tv_nsec / 1'000'000 < 300);
            answer(answers, "done");
            return 0;
        });
        ASSERT_TRUE(d.tree.move(burner.pid(), d.editor));
        burner.send('g');
        ASSERT_EQ(burner.readLine(), "done");
    }
    const auto s = sampler.sample({});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto* editor = application(s, d.editorId);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "Editor");
    EXPECT_EQ(editor->processCount, 2u);
    EXPECT_EQ(editor->groups, std::vector<std::string>{d.editor});
    EXPECT_TRUE(editor->isForegroundApp);
    // The two sleepers used next to nothing: the figure is the burner's.
    EXPECT_GE(editor->cpu, 0.9 * 30.0 / seconds) << "over " << seconds << " s";
    EXPECT_GT(editor->memory, 0);
    const auto* terminal = application(s, d.terminalId);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->processCount, 1u);
    EXPECT_EQ(applicationOf(s, a.pid()), d.editorId);
    EXPECT_EQ(applicationOf(s, b.pid()), d.editorId);
    EXPECT_EQ(applicationOf(s, c.pid()), d.terminalId);
    EXPECT_EQ(applicationOf(s, ::getpid()), "");
}

namespace {

// Ends `t` with real processes: the watch's waits pass in real time.
void endAndWatch(processcore::EndProcedure& procedure, testsupport::ManualTime& time,
                 const processcore::Termination& t) {
    ASSERT_TRUE(procedure.end(t));
    for (int i = 0; i < 40 && procedure.ending(); ++i) {
        std::this_thread::sleep_for(processcore::EndProcedure::watchInterval);
        time.advance(processcore::EndProcedure::watchInterval);
    }
    ASSERT_FALSE(procedure.ending());
}

processcore::Termination editorTermination(const Desktop& d, bool force) {
    ProcessSampler sampler(d.source, std::make_shared<platform::SystemClock>(), d.entries());
    const auto s = sampler.sample({});
    processcore::Termination t{"t", {}, force};
    if (const auto* app = application(s, d.editorId)) {
        t.application = *app;
        t.row.name = app->name;
        for (const auto& r : s.rows)
            if (r.applicationId == app->id)
                t.members.push_back(r);
    }
    return t;
}

// Quits on the terminate signal, forking a child into its group as it goes; replaces
// its program when told 'x'.
int quitter(int commands, int answers) {
    ::signal(SIGTERM, [](int) {
        if (::fork() == 0) {
            // The child inherits the handler's mask, which holds the signal back.
            ::signal(SIGTERM, SIG_DFL);
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_UNBLOCK, &term, nullptr);
            for (;;)
                ::pause();
        }
        _exit(0);
    });
    answer(answers, "ready");
    char c = 0;
    while (::read(commands, &c, 1) == 1 && c != 'q')
        if (c == 'x')
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    return 0;
}

} // namespace

TEST(ApplicationsOnControlGroups, EndingPolitelyReachesAForkedChildAndSparesAChangedProcess) {
    Desktop d;
    REQUIRE_DESKTOP(d);
    Child quits(quitter), changes(quitter);
    ASSERT_EQ(quits.readLine(), "ready");
    ASSERT_EQ(changes.readLine(), "ready");
    ASSERT_TRUE(d.tree.move(quits.pid(), d.editor));
    ASSERT_TRUE(d.tree.move(changes.pid(), d.editor));
    const auto t = editorTermination(d, false);
    ASSERT_EQ(t.members.size(), 2u);
    // After the list was taken, one of them replaces its program.
    changes.send('x');
    for (int i = 0; i < 100 && d.source->read(changes.pid(), true)->path != "/usr/bin/sleep" &&
                    d.source->read(changes.pid(), true)->path != "/bin/sleep";
         ++i)
        std::this_thread::sleep_for(10ms);

    testsupport::ManualTime time;
    processcore::EndProcedure procedure(
        {d.source, nullptr, &time, [](std::function<void()> done) { done(); }});
    endAndWatch(procedure, time, t);
    // Only the changed program is left in the group: the forked child was ended too. The
    // end is judged by identity; the child may still be on its way out of the group.
    const std::vector<std::int32_t> onlyTheChanged{changes.pid()};
    for (int i = 0; i < 200 && d.groupPids(d.editor) != onlyTheChanged; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(d.groupPids(d.editor), onlyTheChanged);
    const std::string notice = procedure.notice().value_or("");
    EXPECT_EQ(notice.rfind("Editor 已退出。已变化而未结束：", 0), 0u) << notice;
    EXPECT_NE(notice.find("（PID " + std::to_string(changes.pid()) + "）"), std::string::npos);
    EXPECT_TRUE(procedure.warning());
}

TEST(ApplicationsOnControlGroups, EndingByForceTakesTheGroupWithChildrenForkedMeanwhile) {
    Desktop d;
    REQUIRE_DESKTOP(d);
    // Forks a new child every few milliseconds: a process-by-process end would chase it.
    Child spawner([](int commands, int answers) {
        answer(answers, "ready");
        char c = 0;
        if (::read(commands, &c, 1) != 1)
            return 1;
        for (;;) {
            if (::fork() == 0)
                for (;;)
                    ::pause();
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    });
    Child idle(sleeper);
    ASSERT_EQ(spawner.readLine(), "ready");
    ASSERT_EQ(idle.readLine(), "ready");
    ASSERT_TRUE(d.tree.move(spawner.pid(), d.editor));
    ASSERT_TRUE(d.tree.move(idle.pid(), d.editor));
    spawner.send('g');
    std::this_thread::sleep_for(50ms);
    const auto t = editorTermination(d, true);
    ASSERT_GE(t.members.size(), 2u);

    testsupport::ManualTime time;
    processcore::EndProcedure procedure(
        {d.source, nullptr, &time, [](std::function<void()> done) { done(); }});
    endAndWatch(procedure, time, t);
    // Killed processes leave the group as the kernel gets to each of them.
    for (int i = 0; i < 200 && !d.groupPids(d.editor).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(d.groupPids(d.editor).empty())
        << d.groupPids(d.editor).size() << " left; " << procedure.notice().value_or("");
    EXPECT_EQ(procedure.notice(), std::optional<std::string>("Editor 已退出。"));
    EXPECT_FALSE(procedure.warning());
}
