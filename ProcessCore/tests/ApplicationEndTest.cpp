// SPDX-License-Identifier: GPL-3.0-or-later
// Ending a whole application: each process after its own check, or its group at once.

#include "ProcessCore/EndProcedure.h"
#include "ProcessCore/ProcessSampler.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeDesktopEntries.h"
#include "testsupport/fakes/FakeProcessSource.h"
#include "testsupport/fakes/FakeRunningApplications.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using processcore::EndProcedure;
using processcore::Termination;
using processcore::testing::FakeProcessSource;
using Signal = platform::ProcessSignal;

namespace {

// Tests ending a whole application against a fake process table and manual time. World sets up the
// processes and the procedure, termination() builds the request from a real sample, and finish()
// moves the time on until the procedure is done. The tests then compare the recorded signals and
// group kills, the surviving processes and the notice shown to the user.
const std::string group = "/user.slice/app.slice/app-gnome-org.example.Editor-9.scope";

// The editor (10) with two helpers (11, 12) in its own group; the monitor (500).
struct World {
    std::shared_ptr<FakeProcessSource> source = std::make_shared<FakeProcessSource>(500);
    std::shared_ptr<processcore::testing::FakeRunningApplications> apps =
        std::make_shared<processcore::testing::FakeRunningApplications>();
    // Declared before procedure, which is given its address, so it is destroyed after it.
    testsupport::ManualTime time;
    std::unique_ptr<EndProcedure> procedure;

    World() {
        // The monitor is put in no group, which keeps it out of the editor's members.
        source->add(FakeProcessSource::process(500, 1, "/opt/vantrel/vantrel"));
        for (const int pid : {10, 11, 12}) {
            source->add(FakeProcessSource::process(pid, pid == 10 ? 1 : 10, "/opt/editor/bin"));
            source->setGroup(pid, group);
        }
        // The last dependency calls its callback at once, so the tests need no other thread.
        procedure = std::make_unique<EndProcedure>(EndProcedure::Dependencies{
            source, apps, &time, [](std::function<void()> done) { done(); }});
    }
    // The application as the window would ask to end it.
    Termination termination(bool force) {
        auto entries = std::make_shared<testsupport::FakeDesktopEntries>();
        entries->add("org.example.Editor", "Editor");
        processcore::ProcessSampler sampler(source, std::make_shared<testsupport::ManualTime>(),
                                            entries);
        // The map of windows is empty, so the editor can be recognised only by its control group
        // and the desktop entry added above.
        const auto snapshot = sampler.sample({});
        Termination t{"t", {}, force};
        EXPECT_EQ(snapshot.applications.size(), 1u);
        t.application = snapshot.applications.at(0);
        t.row.name = t.application->name;
        // The members are copies with the identities of this moment. What a test changes in the
        // table afterwards is for end() to discover.
        for (const auto& r : snapshot.rows)
            if (r.applicationId == t.application->id)
                t.members.push_back(r);
        return t;
    }
    std::vector<std::int32_t> signalled(Signal kind) const {
        std::vector<std::int32_t> pids;
        for (const auto& s : source->signals())
            if (s.signal == kind)
                pids.push_back(s.pid);
        return pids;
    }
    void finish() {
        // Bounded by watchSteps, so a procedure that never finishes fails the test's expectations
        // instead of hanging it.
        for (int i = 0; i < EndProcedure::watchSteps && procedure->ending(); ++i)
            time.advance(EndProcedure::watchInterval);
    }
};

} // namespace

TEST(ApplicationEnd, PolitelyEachProcessAfterItsCheckAChildForkedMeanwhileTooAChangedOneNot) {
    World w;
    const Termination t = w.termination(false);
    ASSERT_EQ(t.members.size(), 3u);
    // 12 is gone and its pid went to another program of the user in the same group.
    w.source->remove(12);
    auto other = FakeProcessSource::process(12, 1, "/opt/other/bin");
    // Same pid, but a start time 50 seconds later, so its identity no longer matches the member
    // recorded in t.
    other.info.startSeconds += 50;
    w.source->add(other);
    // The editor forks a child into its group as it quits; every process exits on a signal.
    w.source->setOnSignal([](FakeProcessSource& s, std::int32_t pid, Signal) {
        s.remove(pid);
        // Pid 13 appears only once 10 is signalled, so it is not in t.members and has to be found
        // through the group.
        if (pid == 10) {
            s.add(FakeProcessSource::process(13, 1, "/opt/editor/bin"));
            s.setGroup(13, group);
        }
    });
    ASSERT_TRUE(w.procedure->end(t));
    w.finish();
    EXPECT_FALSE(w.procedure->ending());
    // 10 and 11 come from the request and 13 from the group; 12 is missing because its start time
    // changed.
    EXPECT_EQ(w.signalled(Signal::terminate), (std::vector<std::int32_t>{10, 11, 13}));
    EXPECT_TRUE(w.source->killedGroups().empty());
    EXPECT_TRUE(w.source->owner(12)); // the newcomer with the reused pid lives on
    // Both programs have the file name "bin", so the pid is what tells the reader which process
    // was left.
    EXPECT_EQ(*w.procedure->notice(), "Editor 已退出。已变化而未结束：bin（PID 12）。");
    EXPECT_TRUE(w.procedure->warning());
}

TEST(ApplicationEnd, ByForceTheWholeGroupGoesAtOnceWhileEverythingInItMayGo) {
    World w;
    ASSERT_TRUE(w.procedure->end(w.termination(true)));
    w.finish();
    EXPECT_EQ(w.source->killedGroups(), std::vector<std::string>{group});
    // No process was signalled singly; the kill of the group did all the work.
    EXPECT_TRUE(w.source->signals().empty());
    EXPECT_EQ(*w.procedure->notice(), "Editor 已退出。");
    EXPECT_FALSE(w.procedure->warning());
}

TEST(ApplicationEnd, ByForceEachProcessIsKilledOnItsOwnWhenTheGroupHoldsAProtectedOne) {
    World w;
    // The session's window manager was started inside the editor's group.
    w.source->add(FakeProcessSource::process(14, 10, "/opt/wm/bin"));
    w.source->setGroup(14, group);
    // "/opt/wm/bin" matches no entry of protectedPrograms, so only this role protects 14, by way
    // of untouchable().
    w.source->setSessionComponents({14});
    w.source->setOnSignal([](FakeProcessSource& s, std::int32_t pid, Signal) { s.remove(pid); });
    const Termination t = w.termination(true);
    // The protected process counts as a member too, because it runs in the editor's group.
    ASSERT_EQ(t.members.size(), 4u);
    ASSERT_TRUE(w.procedure->end(t));
    w.finish();
    // One protected member rules out the group kill, which would have hit 14 as well; the other
    // three get a kill signal each.
    EXPECT_TRUE(w.source->killedGroups().empty());
    EXPECT_EQ(w.signalled(Signal::kill), (std::vector<std::int32_t>{10, 11, 12}));
    EXPECT_TRUE(w.source->owner(14));
    // The survivor is named as protected, yet the application still counts as ended.
    EXPECT_EQ(*w.procedure->notice(), "Editor 已退出。受保护而未结束：bin（PID 14）。");
}
