// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/SystemNotificationControl.h"
#include "Pelmora/tests/SimulatedSettingsApp.h"
#include "platform/qt/QtUtf8.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/fakes/FakeWorkspace.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using pelmora::NotificationControlError;
using pelmora::SettingsRow;
using pelmora::SystemNotificationControl;
using Sim = pelmora::testing::SimulatedSettingsApp;
using testsupport::FakeWorkspace;
namespace links = platform::SettingsLinks;

namespace {

// Holds a worker inside a sleep until the test lets it go.
class Gate {
public:
    // Sets entered_ before blocking, so the test knows the worker has arrived. The wait has no
    // time limit, so release() must come before anything that waits for the worker, TearDown's
    // waitForDone() included. released_ is not cleared again, so one release also lets later calls
    // through at once.
    void hold() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    // Called on the test's thread. Returns false if no worker reaches hold() within ten seconds,
    // so a worker that never pauses fails the test instead of hanging it.
    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    // Serves both directions, worker to test and test to worker. The two predicates tell the
    // wake-ups apart, and they also cover a notification sent before the other side began to wait.
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// Keeps order and duplicates: the names become the simulated list as given, so passing "Alpha"
// twice makes two rows with the same label.
Sim::Config withApps(std::vector<std::string> names) {
    Sim::Config config;
    for (auto& name : names)
        config.apps.push_back({.name = std::move(name)});
    return config;
}

// The text the control is expected to show for an error, taken from description() so that the
// tests don't repeat the wording.
QString text(NotificationControlError error) {
    return platform::qStringFromUtf8(description(error));
}

// Runs a real control against a simulated settings application and a fake workspace. The control's
// work happens on the global thread pool, so a test starts an operation, calls settle(), and then
// reads the outcome.
class SystemNotificationControlTest : public ::testing::Test {
protected:
    SystemNotificationControlTest() { workspace.panesOpen = true; }

    // Can be called repeatedly in one test. Each call replaces the simulation and the control, but
    // the workspace and the clock carry over, so workspace.opened keeps growing unless the test
    // resets it.
    SystemNotificationControl& start(Sim::Config config) {
        sim = std::make_shared<Sim>(time, std::move(config));
        control = std::make_unique<SystemNotificationControl>(sim, workspace);
        return *control;
    }
    // Waits for the operation under way to end.
    void settle() {
        // A fatal assertion here leaves settle() only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !control->busy(); }));
    }
    // Switches Mail off, holds the worker once the row is pressed (its page on its way),
    // and closes the window: the worker is left running on its own.
    void abandonSwitchOfMail(Gate& gate) {
        // Needs a gate that outlives the held worker, because the sleep callback keeps a reference
        // to it. Only sleep 0 is held, so after release() the worker runs through its later pauses
        // freely.
        start(withApps({"Mail", "信息"}));
        sim->onSleep([&gate](int index) {
            if (index == 0)
                gate.hold();
        });
        control->setNotificationsFor("Mail", false);
        ASSERT_TRUE(gate.waitEntered());
        control.reset();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& r : control->catalog().rows)
            result.push_back(r.name);
        return result;
    }

    void TearDown() override {
        // The order matters: the control goes first, then the pool drains, and only then are
        // handles counted. A worker still running could hold element handles and make the count
        // look like a leak.
        control.reset();
        QThreadPool::globalInstance()->waitForDone();
        if (sim) {
            EXPECT_EQ(sim->liveHandles(), 0) << "element handles were not released";
        }
    }

    // Declared before sim, which is built on it, and so destroyed after it. In the same way
    // control comes last and is destroyed before the workspace it uses.
    testsupport::ManualTime time;
    FakeWorkspace workspace;
    std::shared_ptr<Sim> sim;
    std::unique_ptr<SystemNotificationControl> control;
};

TEST_F(SystemNotificationControlTest, RefreshOpensThePaneReadsTheListOffThreadAndActivates) {
    start(withApps({"Mail", "Alpha", "信息", "Alpha"}));
    EXPECT_TRUE(control->trusted());
    testsupport::SignalWaiter activated(control.get(),
                                        &SystemNotificationControl::activationRequested);
    control->refresh();
    EXPECT_TRUE(control->busy());
    // Checked before settle(): the pane is opened within refresh() itself, while reading the list
    // is left to the worker.
    EXPECT_EQ(workspace.opened, std::vector<std::string>{std::string(links::notifications)});
    settle();
    // The two rows named "Alpha" can't be told apart, so neither is listed and both are counted:
    // four rows give two names and an ambiguous count of 2.
    EXPECT_EQ(names(), (std::vector<std::string>{"Mail", "信息"}));
    EXPECT_EQ(control->ambiguousCount(), 2);
    EXPECT_EQ(control->catalogModel()->rowCount(), 2);
    EXPECT_TRUE(control->message().isEmpty());
    EXPECT_FALSE(control->failed());
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(SystemNotificationControlTest, RefusedAttemptsStartNoWork) {
    struct Case {
        const char* what;
        bool trusted;
        bool panesOpen;
        NotificationControlError error;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"untrusted", false, true, NotificationControlError::permission, {}},
        {"pane does not open",
         true,
         false,
         NotificationControlError::settingsUnavailable,
         {std::string(links::notifications)}},
    };
    for (const auto& c : cases) {
        // Clears the links recorded by the previous case, so c.opened is compared with this case's
        // attempts alone.
        workspace = FakeWorkspace();
        workspace.panesOpen = c.panesOpen;
        start(withApps({"Mail"}));
        sim->setTrusted(c.trusted); // lost after the window opened: found out on refresh
        control->refresh();
        // No settle() is needed, since a refusal is decided inside refresh(). Trust is checked
        // before the pane is opened: the untrusted case records no link, while the other records
        // the attempt that failed.
        EXPECT_FALSE(control->busy()) << c.what;
        EXPECT_EQ(control->trusted(), c.trusted) << c.what;
        EXPECT_TRUE(control->failed()) << c.what;
        EXPECT_EQ(control->message(), text(c.error)) << c.what;
        EXPECT_EQ(workspace.opened, c.opened) << c.what;
        // No query reached the simulated application, so no worker started reading.
        EXPECT_TRUE(sim->queryTimes().empty()) << c.what;
    }
}

TEST_F(SystemNotificationControlTest, RefreshThatFailsAfterASuccessfulOneEmptiesTheList) {
    start(withApps({"Mail", "信息"}));
    control->refresh();
    settle();
    ASSERT_EQ(names().size(), 2u);
    sim->setRunning(false);
    control->refresh();
    settle();
    // A list that can no longer be confirmed is dropped, not left on show with outdated rows.
    // Compare a failed switch, which keeps its list.
    EXPECT_TRUE(control->catalog().rows.empty());
    EXPECT_EQ(control->catalogModel()->rowCount(), 0);
    EXPECT_TRUE(control->failed());
    EXPECT_EQ(control->message(), text(NotificationControlError::settingsUnavailable));
}

TEST_F(SystemNotificationControlTest, ConfirmationTextsNameTheRowAsItStands) {
    struct Case {
        const char* name;
        bool enabled;
        const char* message;
    };
    const Case cases[] = {
        {"Mail", false, "已确认关闭 Mail 的系统通知。"},
        {"Mail", true, "已确认开启 Mail 的系统通知。"}, // already on: the same confirmation
        {"Google Chrome", false, "已确认关闭 Google Chrome 的系统通知。"},
    };
    for (const auto& c : cases) {
        // A fresh simulation for each case, so the switch-off in the first doesn't carry into the
        // second, which needs Mail to be on already.
        start(withApps({"Mail", "Google Chrome"}));
        control->refresh();
        settle();
        control->setNotificationsFor(QString::fromUtf8(c.name), c.enabled);
        EXPECT_TRUE(control->busy());
        settle();
        EXPECT_EQ(control->message(), QString::fromUtf8(c.message));
        EXPECT_FALSE(control->failed());
        EXPECT_EQ(sim->enabled(c.name), c.enabled);
        EXPECT_EQ(names(), (std::vector<std::string>{"Mail", "Google Chrome"})); // read back
    }
}

TEST_F(SystemNotificationControlTest, FailedSwitchKeepsTheList) {
    Sim::Config config = withApps({"Mail", "信息"});
    // Mail's switch is pressed but its state never changes, so the control can't confirm the
    // result and has to report changeUnverified.
    config.apps[0].behaviour = Sim::SwitchBehaviour::never;
    start(config);
    control->refresh();
    settle();
    control->setNotificationsFor("Mail", false);
    settle();
    EXPECT_TRUE(control->failed());
    EXPECT_EQ(control->message(), text(NotificationControlError::changeUnverified));
    EXPECT_EQ(names(), (std::vector<std::string>{"Mail", "信息"}));
}

TEST_F(SystemNotificationControlTest, ConfirmedSwitchWhoseListIsNotReadBackShowsNoList) {
    Sim::Config config = withApps({"Mail", "信息"});
    // The way back from the detail page fails, so the list can't be read again after the switch.
    // The switch itself was confirmed before that and still counts as a success.
    config.backWorks = false;
    start(config);
    control->refresh();
    settle();
    control->setNotifications(control->catalog().rows[0], false);
    settle();
    EXPECT_FALSE(control->failed());
    EXPECT_EQ(control->message(), QString::fromUtf8("已确认关闭 Mail 的系统通知。"));
    EXPECT_TRUE(control->catalog().rows.empty());
}

TEST_F(SystemNotificationControlTest, RequestWhileBusyChangesNothing) {
    start(withApps({"Mail"}));
    Gate gate;
    sim->onSleep([&](int) { gate.hold(); }); // the switch waits for its page to show
    control->setNotificationsFor("Mail", false);
    ASSERT_TRUE(gate.waitEntered());

    sim->setTrusted(false); // a refresh admitted now would notice this
    // Both spies are attached after the switch has started, so they count only what the two
    // refused requests below would emit.
    QSignalSpy messages(control.get(), &SystemNotificationControl::messageChanged);
    QSignalSpy failures(control.get(), &SystemNotificationControl::failedChanged);
    control->refresh();
    control->setNotificationsFor("Mail", true);
    EXPECT_TRUE(control->busy());
    EXPECT_TRUE(control->trusted());
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(failures.count(), 0);
    // The single link comes from the switch under way. A second refresh would have added another.
    EXPECT_EQ(workspace.opened.size(), 1u);

    gate.release();
    settle();
    EXPECT_EQ(control->message(), QString::fromUtf8("已确认关闭 Mail 的系统通知。"));
    // One pass through Mail's page: the request to turn it on again was dropped, not queued, or a
    // second set of presses would follow.
    EXPECT_EQ(sim->presses(), (std::vector<std::string>{"row:Mail", "switch:Mail", "back"}));
}

// Closing the window mid-switch: the switch is still carried through and the settings
// application is left on its list, not on the detail page with the row pressed.
TEST_F(SystemNotificationControlTest, DestroyedMidSwitchTheSwitchIsStillCompleted) {
    Gate gate;
    // The helper's own assertions return only from the helper, so this wrapper is what ends the
    // test when one fails.
    ASSERT_NO_FATAL_FAILURE(abandonSwitchOfMail(gate));
    gate.release();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10'000));
    EXPECT_EQ(sim->enabled("Mail"), false);
    EXPECT_EQ(sim->enabled("信息"), true);
    EXPECT_EQ(sim->presses(), (std::vector<std::string>{"row:Mail", "switch:Mail", "back"}));
    // No detail page is showing, which means the worker went back to the list without a control to
    // ask for it.
    EXPECT_EQ(sim->detailShowing(), std::nullopt);
    // Nothing was delivered to the gone controller; the event loop runs on unharmed.
    testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(20));
}

// A later window's operation waits for the one a closed window left running, instead of
// pressing through the settings application at the same time.
TEST_F(SystemNotificationControlTest, ALaterOperationWaitsForAnAbandonedOne) {
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(abandonSwitchOfMail(gate));

    auto later = std::make_unique<SystemNotificationControl>(sim, workspace);
    later->refresh();
    // Busy from the moment of the request, even though its work can't begin until the abandoned
    // worker is done.
    EXPECT_TRUE(later->busy());
    // Given the time to run, a refresh alongside would press the detail page's back button.
    testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(sim->presses(), std::vector<std::string>{"row:Mail"});
    gate.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !later->busy(); }));
    // The later refresh adds no press of its own, because the first worker had already returned to
    // the list.
    EXPECT_EQ(sim->presses(), (std::vector<std::string>{"row:Mail", "switch:Mail", "back"}));
    EXPECT_EQ(sim->enabled("Mail"), false);
    EXPECT_FALSE(later->failed());
    ASSERT_EQ(later->catalog().rows.size(), 2u);
    EXPECT_EQ(later->catalog().rows[0].name, "Mail");
}

// The application's end stops a worker left running by a closed window at its next
// pause, so that quitting does not wait out a five-second deadline.
TEST_F(SystemNotificationControlTest, QuittingStopsAnAbandonedWorkerAtTheNextPause) {
    Sim::Config config = withApps({"Mail"});
    config.processes.clear(); // the worker would poll for five seconds
    start(config);
    Gate gate;
    sim->onSleep([&](int index) {
        if (index == 0)
            gate.hold();
    });
    control->refresh();
    ASSERT_TRUE(gate.waitEntered());
    control.reset();
    // What QCoreApplication::exec() emits as it returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                          Qt::DirectConnection));
    // Released only after aboutToQuit has been delivered directly, so the stop request is in place
    // when the worker wakes. In the other order it could start another pass first.
    gate.release();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10'000));
    EXPECT_EQ(sim->sleeps().size(), 1u); // it never made a second pass
    // Simulated seconds, well below the five that polling to the deadline would have used.
    EXPECT_LT(sim->elapsed(), 1.0);
}

TEST_F(SystemNotificationControlTest, PermissionIsAskedForOnlyWhenMissing) {
    start(withApps({"Mail"}));
    control->openPermission();
    // With permission already granted the prompt call is still made once, but no settings pane is
    // opened. Without it, the accessibility pane opens as well.
    EXPECT_EQ(sim->promptCount(), 1);
    EXPECT_TRUE(workspace.opened.empty());

    Sim::Config untrusted = withApps({"Mail"});
    untrusted.trusted = false;
    start(untrusted);
    EXPECT_FALSE(control->trusted());
    QSignalSpy trust(control.get(), &SystemNotificationControl::trustedChanged);
    control->openPermission();
    EXPECT_EQ(workspace.opened, std::vector<std::string>{std::string(links::accessibility)});
    sim->setTrusted(true);
    EXPECT_EQ(trust.count(), 0); // the window re-reads it
    // trusted() is a stored value: granting permission in the simulation changes nothing until
    // this call, which then emits trustedChanged once.
    control->recheckTrusted();
    EXPECT_TRUE(control->trusted());
    EXPECT_EQ(trust.count(), 1);
}

TEST_F(SystemNotificationControlTest, PaneLinksOpenThroughTheWorkspace) {
    start(withApps({}));
    EXPECT_TRUE(control->openNotificationsPane());
    EXPECT_TRUE(control->openFocusPane());
    // Both links are recorded in the order of the calls, with no application in the list and no
    // refresh beforehand.
    EXPECT_EQ(workspace.opened, (std::vector<std::string>{std::string(links::notifications),
                                                          std::string(links::focus)}));
}

} // namespace
