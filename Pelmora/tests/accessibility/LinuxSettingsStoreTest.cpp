// SPDX-License-Identifier: GPL-3.0-or-later
// The controller and the settings driver, unchanged, over the Linux client that presents
// the desktop's notification settings store as a settings application.
#include "Pelmora/SystemNotificationControl.h"
#include "platform/linux/LinuxAccessibilityClient.h"
#include "platform/qt/QtUtf8.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/fakes/FakeNotificationSettingsStore.h"
#include "testsupport/fakes/FakeWorkspace.h"

#include <QThreadPool>
#include <gtest/gtest.h>

using pelmora::NotificationControlError;
using pelmora::SystemNotificationControl;
using testsupport::FakeNotificationSettingsStore;

namespace {

// Drives the notification control end to end over a fake settings store, using the real Linux
// client. A test arranges the store, calls start() to build the control, asks it to refresh or
// switch, and calls settle() before looking at results, because the work goes on after the call
// returns. Rows and messages show what the user would see, while the store's switches and its list
// of writes show what reached the desktop. Error texts are compared through this helper, so the
// tests depend on the error kind and not on its wording.
QString text(NotificationControlError error) {
    return platform::qStringFromUtf8(description(error));
}

class LinuxSettingsStoreTest : public ::testing::Test {
protected:
    LinuxSettingsStoreTest() {
        // As on a desktop without a settings program: the store needs none.
        workspace.panesOpen = false;
        store->apps = {{"org.example.Noisy", "Noisy"},
                       {"quiet", "Quiet"},
                       {"twin-a", "Twin"},
                       {"twin-b", "Twin"}};
        // Noisy has no entry of its own, and the tests expect it to be listed as allowed; only
        // Quiet starts switched off.
        store->switches["quiet"] = false;
    }
    SystemNotificationControl& start() {
        // Calling this again in one test replaces the control but keeps the same store, so
        // recorded writes add up across calls.
        control = std::make_unique<SystemNotificationControl>(
            std::make_shared<platform::LinuxAccessibilityClient>(store), workspace);
        return *control;
    }
    void settle(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // A failed ASSERT here leaves only settle(), not the test that called it. Needs start()
        // first, as control is null until then.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !control->busy(); }, timeout));
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> result;
        for (const auto& r : control->catalog().rows)
            result.push_back(r.label);
        return result;
    }
    void TearDown() override {
        // Reading, switching and reading back never bring up a settings program.
        EXPECT_TRUE(workspace.opened.empty());
        // The control goes first, then the pool is drained, so that work still running there ends
        // before the fixture's other members are destroyed.
        control.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    std::shared_ptr<FakeNotificationSettingsStore> store =
        std::make_shared<FakeNotificationSettingsStore>();
    testsupport::FakeWorkspace workspace;
    std::unique_ptr<SystemNotificationControl> control;
};

TEST_F(LinuxSettingsStoreTest, ListsTheStoresApplicationsWithTheirState) {
    start().refresh();
    settle();
    EXPECT_FALSE(control->failed());
    EXPECT_EQ(labels(), (std::vector<std::string>{"Noisy、允许通知", "Quiet、已关闭"}));
    // Counts entries, not names: the two Twin applications make 2, and neither appears among the
    // rows.
    EXPECT_EQ(control->ambiguousCount(), 2);
}

TEST_F(LinuxSettingsStoreTest, SwitchesOffAndOnThroughTheStoreAndReadsTheListBack) {
    // No refresh() comes first: a switch request works on a control that has not listed anything
    // yet, and the rows checked below come from its own reading.
    start().setNotificationsFor("Noisy", false);
    settle();
    EXPECT_FALSE(control->failed());
    EXPECT_EQ(control->message(), "已确认关闭 Noisy 的系统通知。");
    EXPECT_EQ(store->switches["org.example.Noisy"], false);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Noisy、已关闭", "Quiet、已关闭"}));

    control->setNotificationsFor("Quiet", true);
    settle();
    EXPECT_EQ(control->message(), "已确认开启 Quiet 的系统通知。");
    // Comparing the whole list also proves that each request wrote once, in order, and under the
    // application's id, not its displayed name.
    EXPECT_EQ(store->writes, (std::vector<std::pair<std::string, bool>>{
                                 {"org.example.Noisy", false}, {"quiet", true}}));
}

TEST_F(LinuxSettingsStoreTest, NothingIsWrittenWhenTheSwitchIsAlreadyAsWanted) {
    start().setNotificationsFor("Quiet", false);
    settle();
    EXPECT_FALSE(control->failed());
    // The message is the same as after a real switch, since it confirms the state reached and not
    // that something was written.
    EXPECT_EQ(control->message(), "已确认关闭 Quiet 的系统通知。");
    EXPECT_TRUE(store->writes.empty());
}

TEST_F(LinuxSettingsStoreTest, NamesThatDoNotPickOneRowWriteNothing) {
    // Twin matches two rows and Nobody matches none; both end in the same error.
    for (const char* name : {"Twin", "Nobody"}) {
        start().setNotificationsFor(name, false);
        settle();
        EXPECT_EQ(control->message(), text(NotificationControlError::appUnavailable)) << name;
    }
    EXPECT_TRUE(store->writes.empty());
}

TEST_F(LinuxSettingsStoreTest, AnUnreadableSwitchIsNeitherListedAsOnOrOffNorPressed) {
    store->unreadable = {"org.example.Noisy"};
    start().refresh();
    settle();
    // The row stays in the list with a third state, so the user still sees the application
    // although its switch cannot be read.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Noisy、状态未知", "Quiet、已关闭"}));
    control->setNotificationsFor("Noisy", false);
    settle();
    EXPECT_EQ(control->message(), text(NotificationControlError::switchUnavailable));
    EXPECT_TRUE(store->writes.empty());
}

// A write the store accepts but does not keep (GSettings without a reachable dconf
// service) is not reported as done.
TEST_F(LinuxSettingsStoreTest, AWriteThatDoesNotReadBackIsNotConfirmed) {
    store->losesWrites = true;
    start().setNotificationsFor("Noisy", false);
    // Confirmation polls for about 5.1 seconds before giving up, longer than the default wait of
    // five.
    settle(std::chrono::seconds(10));
    EXPECT_TRUE(control->failed());
    EXPECT_EQ(control->message(), text(NotificationControlError::changeUnverified));
    // The write is tried once and not repeated while the control waits for it to show.
    EXPECT_EQ(store->writes.size(), 1u);
}

TEST_F(LinuxSettingsStoreTest, WithoutAUsableStoreTheSettingsAreNotAvailable) {
    store->isUsable = false;
    start();
    // No grant to ask for on Linux: the window never shows the permission card.
    EXPECT_TRUE(control->trusted());
    control->refresh();
    settle(std::chrono::seconds(10));
    EXPECT_EQ(control->message(), text(NotificationControlError::settingsUnavailable));
    EXPECT_TRUE(control->catalog().rows.empty());
}

} // namespace
