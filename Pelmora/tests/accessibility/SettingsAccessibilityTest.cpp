// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/SettingsAccessibility.h"
#include "Pelmora/tests/SimulatedSettingsApp.h"

#include <gtest/gtest.h>

using pelmora::NotificationCatalog;
using pelmora::NotificationControlError;
using pelmora::SettingsAccessibility;
using pelmora::SettingsRow;
using Sim = pelmora::testing::SimulatedSettingsApp;

namespace {

// Tests the driver that reads and switches notification settings through the accessibility tree of
// a simulated settings application. A test fills in a Config, start() builds the simulation and a
// driver on it, and the test then calls the driver and checks its result against the presses,
// pauses and elapsed time the simulation recorded. Time is a manual clock, so waits of five
// seconds cost no real time and can be checked exactly. A full switch finds the application, reads
// the rows, presses one, waits for its detail page, presses the switch, waits for the new value,
// goes back and reads the list again.
Sim::Config withApps(std::vector<std::string> names) {
    Sim::Config config;
    for (auto& name : names)
        config.apps.push_back({.name = std::move(name)});
    return config;
}

// Matches the label the simulation gives an application with default settings, so row("Mail")
// equals the row the driver reads for Mail.
SettingsRow row(const std::string& name) {
    return {name + "、横幅、声音、标记", name, "横幅、声音、标记"};
}

std::vector<std::string> names(const std::vector<pelmora::RowElement>& rows) {
    std::vector<std::string> result;
    for (const auto& r : rows)
        result.push_back(r.row.name);
    return result;
}

class SettingsAccessibilityTest : public ::testing::Test {
protected:
    Sim& start(Sim::Config config) {
        // A test may call this several times; each call gives a new simulation and a new driver,
        // on the same clock.
        sim = std::make_unique<Sim>(time, std::move(config));
        driver.emplace(*sim);
        return *sim;
    }

    // The rows as a fresh driver reads them, canLeaveDetail as given.
    pelmora::ControlResult<std::vector<pelmora::RowElement>> readRows(bool canLeaveDetail = true) {
        // An error from finding the application is passed on as it is, so a failed result can come
        // from either step.
        auto app = driver->settingsApp();
        if (!app.ok())
            return app.error();
        return driver->topLevelRows(app.value(), canLeaveDetail);
    }

    // The first element of the main window with this identifier.
    std::optional<platform::AXUIElement> element(const std::string& id) {
        // Precondition: the application is running and shows a window. The search covers the page
        // showing now, so a switch is found only while its detail page is open.
        auto app = driver->settingsApp();
        auto main = driver->window(app.value());
        for (auto& e : driver->descendants(*main))
            if (sim->stringAttribute(e, "AXIdentifier") == id)
                return e;
        return std::nullopt;
    }

    void TearDown() override {
        // The driver goes first so that the handles it holds are released before they are counted.
        // Elements held by the test body are already gone by then. Only the last simulation
        // started is checked.
        driver.reset();
        if (sim) {
            EXPECT_EQ(sim->liveHandles(), 0) << "element handles were not released";
        }
    }

    // Members are destroyed in reverse order: the driver before the simulation it works on, and
    // that before its clock.
    testsupport::ManualTime time;
    std::unique_ptr<Sim> sim;
    std::optional<SettingsAccessibility> driver;
};

// Tests that compare messages through description() would not notice a changed text; this one pins
// the exact wording.
TEST(NotificationControlError, DescriptionsAreTheUserFacingTexts) {
    using E = NotificationControlError;
    EXPECT_EQ(description(E::permission), "请先在系统设置中授予 Pelmora 辅助功能权限。");
    EXPECT_EQ(description(E::settingsUnavailable),
              "暂时无法读取系统通知列表。请重试，或在系统设置中操作。");
    EXPECT_EQ(description(E::appUnavailable),
              "系统列表中的应用条目已变化或出现同名项。请刷新列表后重试。");
    EXPECT_EQ(description(E::switchUnavailable),
              "无法确认此应用的系统通知开关。请在系统设置中操作。");
    EXPECT_EQ(description(E::changeUnverified),
              "系统未确认开关已达到所选状态，请在系统设置中查看。");
}

TEST_F(SettingsAccessibilityTest, SettingsNotRunningFailsAfterFiveSecondsOfPolls) {
    Sim::Config config = withApps({"Mail"});
    config.processes.clear();
    start(config);
    const auto app = driver->settingsApp();
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error(), NotificationControlError::settingsUnavailable);
    const auto queries = sim->queryTimes();
    ASSERT_EQ(queries.size(), 34u); // at 0, 0.15, ..., 4.95; the pause after it ends at 5.1
    EXPECT_DOUBLE_EQ(queries.front(), 0.0);
    // Compared with a tolerance because repeated sums of 0.15 are not exact in floating point.
    for (std::size_t i = 1; i < queries.size(); ++i)
        EXPECT_NEAR(queries[i] - queries[i - 1], 0.15, 1e-9);
    for (double pause : sim->sleeps())
        EXPECT_DOUBLE_EQ(pause, 0.15);
    // 34 pauses of 0.15 s make 5.1 s: the deadline of five seconds is checked between pauses, so
    // the last one runs past it.
    EXPECT_NEAR(sim->elapsed(), 5.1, 1e-9);
    EXPECT_TRUE(sim->elementsCreatedFor().empty());
}

TEST_F(SettingsAccessibilityTest, SettingsStartingLateIsFoundAndGetsItsMessagingTimeout) {
    Sim::Config config = withApps({"Mail"});
    config.startsAfter = 1.0;
    start(config);
    const auto app = driver->settingsApp();
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(sim->queryTimes().size(), 8u); // the first query that finds it is at 1.05 s
    // The timeout is set once, after the process is found; the seven earlier queries set none.
    EXPECT_EQ(sim->messagingTimeouts(), std::vector<double>{0.75});
}

TEST_F(SettingsAccessibilityTest, TheFirstOfSeveralInstancesIsUsed) {
    Sim::Config config = withApps({"Mail"});
    config.processes = {4242, 777};
    start(config);
    // Only the outcome is kept, so no row elements from this simulation are left when start()
    // replaces it below.
    ASSERT_TRUE(readRows().ok());
    EXPECT_EQ(sim->elementsCreatedFor(), std::vector<Sim::ProcessId>{4242});

    config.processes = {777, 4242}; // the first listed is one that does not answer
    start(config);
    const auto rows = readRows();
    ASSERT_FALSE(rows.ok());
    // The driver does not move on to the second process when the first gives no rows.
    EXPECT_EQ(sim->elementsCreatedFor(), std::vector<Sim::ProcessId>{777});
}

// One arrangement of windows: whether the main window carries its identifier, how many other
// windows are listed before it, and whether the rows should be found.
struct WindowCase {
    const char* what;
    bool mainIdentified;
    int windowsBefore;
    bool found;
};

// GoogleTest calls this to name the parameter in its output; without it the struct would be
// printed as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.what;
}

class MainWindow : public SettingsAccessibilityTest,
                   public ::testing::WithParamInterface<WindowCase> {};

// The identifier wins over the position. Without one, the first window is taken, which gives no
// rows when another window is listed first.
TEST_P(MainWindow, IsTheOneIdentifiedMainElseTheFirst) {
    Sim::Config config = withApps({"Mail"});
    config.mainIdentified = GetParam().mainIdentified;
    config.windowsBefore = GetParam().windowsBefore;
    start(config);
    const auto rows = readRows();
    EXPECT_EQ(rows.ok(), GetParam().found);
    if (rows.ok()) {
        EXPECT_EQ(names(rows.value()), std::vector<std::string>{"Mail"});
    }
}

// The last argument names each case. GoogleTest accepts only letters, digits and underscores
// there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Windows, MainWindow,
                         ::testing::Values(WindowCase{"MainListedThird", true, 2, true},
                                           WindowCase{"OnlyWindowUnidentified", false, 0, true},
                                           WindowCase{"FirstWindowIsAnother", false, 1, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(SettingsAccessibilityTest, NoWindowsYetKeepsPolling) {
    Sim::Config config = withApps({"Mail"});
    config.windowsAfter = 2.0;
    start(config);
    const auto rows = readRows();
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(names(rows.value()), std::vector<std::string>{"Mail"});
    // Polls fall on multiples of 0.15 s: the one at 1.95 s still sees no window, and the next, at
    // 2.10 s, finds it.
    EXPECT_NEAR(sim->elapsed(), 2.1, 1e-9);
}

TEST_F(SettingsAccessibilityTest, DetailPageIsLeftWithOneBackPress) {
    Sim::Config config = withApps({"Mail", "信息"});
    config.detailOnEntry = "信息";
    config.backDelay = 0.5; // the detail page still shows for a few passes after the press
    start(config);
    const auto rows = readRows(true);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(names(rows.value()), (std::vector<std::string>{"Mail", "信息"}));
    // The driver has to remember that it pressed back. Passes that still see the old detail page
    // must wait, not press again.
    EXPECT_EQ(sim->presses(), std::vector<std::string>{"back"});
}

TEST_F(SettingsAccessibilityTest, FailedBackPressIsRetriedOnTheNextPass) {
    Sim::Config config = withApps({"Mail"});
    config.detailOnEntry = "Mail";
    config.backFailures = 1;
    start(config);
    ASSERT_TRUE(readRows(true).ok());
    // The simulation records the failed press too. Only a press that succeeded stops further ones.
    EXPECT_EQ(sim->presses(), (std::vector<std::string>{"back", "back"}));
    EXPECT_EQ(sim->sleeps().size(), 3u); // a pass for each press, two while the page changes
}

TEST_F(SettingsAccessibilityTest, DetailPageIsNeverLeftWhenNotAllowed) {
    Sim::Config config = withApps({"Mail"});
    config.detailOnEntry = "Mail";
    start(config);
    const auto rows = readRows(false);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), NotificationControlError::settingsUnavailable);
    EXPECT_TRUE(sim->presses().empty());
    // Without permission to go back the driver keeps waiting for the list to appear by itself,
    // until the deadline.
    EXPECT_NEAR(sim->elapsed(), 5.1, 1e-9);
}

// One shape of the pane: whether it has a scroll area, how deeply its marker is nested, whether
// the marker exists, and whether the pane should be recognized.
struct PaneCase {
    const char* what;
    bool scrollArea;
    int markerNesting;
    bool marked;
    bool found;
};

void PrintTo(const PaneCase& c, std::ostream* os) {
    *os << c.what;
}

class MainPane : public SettingsAccessibilityTest,
                 public ::testing::WithParamInterface<PaneCase> {};

TEST_P(MainPane, NeedsItsMarkerInsideAScrollAreaWithinTwelveElements) {
    Sim::Config config = withApps({"Mail"});
    config.paneHasScrollArea = GetParam().scrollArea;
    // A nesting of n makes the scroll area element n + 2: 10 puts it twelfth, the last place
    // accepted, and 11 puts it thirteenth.
    config.markerNesting = GetParam().markerNesting;
    config.paneMarked = GetParam().marked;
    start(config);
    const auto rows = readRows();
    ASSERT_EQ(rows.ok(), GetParam().found);
    if (!rows.ok()) {
        // An unrecognized pane is an error, not an empty list; otherwise a page that is still
        // loading would look like a system without applications.
        EXPECT_EQ(rows.error(), NotificationControlError::settingsUnavailable);
        EXPECT_NEAR(sim->elapsed(), 5.1, 1e-9); // polled until the deadline
    }
}

INSTANTIATE_TEST_SUITE_P(
    Panes, MainPane,
    ::testing::Values(PaneCase{"ScrollAreaIsTwelfthElement", true, 10, true, true},
                      PaneCase{"ScrollAreaIsThirteenth", true, 11, true, false},
                      PaneCase{"NoScrollArea", false, 1, true, false},
                      PaneCase{"NoMarker", true, 1, false, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SettingsAccessibilityTest, EmptyPaneIsAnEmptyListAtOnce) {
    start(withApps({}));
    const auto rows = readRows();
    ASSERT_TRUE(rows.ok());
    EXPECT_TRUE(rows.value().empty());
    // A recognized pane without rows is a complete answer, so there is no pause to wait for rows
    // to turn up.
    EXPECT_TRUE(sim->sleeps().empty());
}

TEST_F(SettingsAccessibilityTest, RowsComeFromTheFirstLabelThatParses) {
    Sim::Config config;
    // Each entry tries a different way to carry the label: the usual one, another separator, an
    // empty title, and a title that does not split into name and summary.
    config.apps = {{.name = "Mail"},
                   {.name = "Calendar", .summary = "Banners, Sounds", .separator = ", "},
                   {.name = "信息", .title = ""},        // empty title, label in the description
                   {.name = "Notes", .title = "Notes"}}; // title without a separator
    start(config);
    const auto rows = readRows();
    ASSERT_TRUE(rows.ok());
    // Neither the sidebar's "Wi-Fi, 已连接" outside the pane nor "通知预览" is a row.
    ASSERT_EQ(names(rows.value()), (std::vector<std::string>{"Mail", "Calendar", "信息", "Notes"}));
    // The label is split at its first separator only, so the second comma stays in the summary.
    // The label itself keeps its original form.
    EXPECT_EQ(rows.value()[1].row,
              (SettingsRow{"Calendar, Banners, Sounds", "Calendar", "Banners, Sounds"}));
    EXPECT_EQ(rows.value()[2].row.label, "信息、横幅、声音、标记");
    // Labels are returned in the order they are tried, including empty ones; here the second is
    // the first that parses.
    EXPECT_EQ(driver->labels(rows.value()[2].element),
              (std::vector<std::string>{"", "信息、横幅、声音、标记", "打开设置"}));
}

TEST_F(SettingsAccessibilityTest, SameNamedRowsAreAmbiguousAndNeverPressed) {
    start(withApps({"Alpha", "Mail", "Alpha", "Beta"}));
    const auto rows = readRows();
    ASSERT_TRUE(rows.ok());
    // Alpha, Mail, Alpha, Beta leaves Mail and Beta. Both Alpha rows are dropped, because nothing
    // tells which one is meant, and both are counted.
    const NotificationCatalog catalog = SettingsAccessibility::summarize(rows.value());
    EXPECT_EQ(catalog.rows, (std::vector<SettingsRow>{row("Mail"), row("Beta")}));
    EXPECT_EQ(catalog.ambiguousCount, 2);

    // A name found twice and a name not found at all give the same error, before any row is
    // pressed.
    for (const char* name : {"Alpha", "Gone"}) {
        const auto result = driver->setNotifications(row(name), false);
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.error(), NotificationControlError::appUnavailable) << name;
    }
    EXPECT_TRUE(sim->presses().empty());
}

// A raw value of the switch and how it should read: on, off, or no value when it is neither.
struct ValueCase {
    const char* what;
    platform::AXValue value;
    std::optional<bool> expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.what;
}

class SwitchValue : public SettingsAccessibilityTest,
                    public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SwitchValue, IsZeroOrOneReadAsUnsigned) {
    Sim::Config config = withApps({"Mail"});
    config.apps[0].switchValue = GetParam().value;
    // Opening on the detail page puts the switch in the tree without any press.
    config.detailOnEntry = "Mail";
    start(config);
    const auto toggle = element("allow-notifications");
    ASSERT_TRUE(toggle);
    // Anything but exactly zero or one gives no value. Cutting -0.5 down to a whole number would
    // give 0 and wrongly read as off; the string "1" is not converted either.
    EXPECT_EQ(driver->value(*toggle), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SwitchValue,
    ::testing::Values(ValueCase{"Zero", platform::AXNumber{std::int64_t{0}}, false},
                      ValueCase{"One", platform::AXNumber{std::int64_t{1}}, true},
                      ValueCase{"Two", platform::AXNumber{std::int64_t{2}}, std::nullopt},
                      ValueCase{"MinusOne", platform::AXNumber{std::int64_t{-1}}, std::nullopt},
                      ValueCase{"RealOne", platform::AXNumber{1.0}, true},
                      ValueCase{"RealNegative", platform::AXNumber{-0.5}, std::nullopt},
                      ValueCase{"String", std::string("1"), std::nullopt},
                      ValueCase{"Null", std::monostate{}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SettingsAccessibilityTest, SwitchingOffPressesWaitsForTheSwitchAndReadsTheListAgain) {
    Sim::Config config = withApps({"Mail", "信息"});
    // The new value shows a second after the press, so the first checks still see the old one and
    // the driver has to keep polling.
    config.apps[0].flipDelay = 1.0;
    start(config);
    const auto result = driver->setNotifications(row("Mail"), false);
    ASSERT_TRUE(result.ok());
    // The result has two levels: ok() says that the change was confirmed, and the optional inside
    // holds the list if it could be read again.
    ASSERT_TRUE(result.value());
    EXPECT_EQ(result.value()->rows, (std::vector<SettingsRow>{row("Mail"), row("信息")}));
    EXPECT_EQ(sim->enabled("Mail"), false);
    // The order matters: back is pressed only after the switch has reached the wanted state.
    EXPECT_EQ(sim->presses(), (std::vector<std::string>{"row:Mail", "switch:Mail", "back"}));
    EXPECT_FALSE(sim->detailShowing());
}

TEST_F(SettingsAccessibilityTest, SwitchAlreadyInTheWantedStateIsNotPressed) {
    start(withApps({"Mail"}));
    const auto result = driver->setNotifications(row("Mail"), true);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value());
    // The state is shown only on the detail page, so the row is still opened and left again; only
    // the switch press is skipped.
    EXPECT_EQ(sim->presses(), (std::vector<std::string>{"row:Mail", "back"}));
    EXPECT_EQ(sim->enabled("Mail"), true);
}

TEST_F(SettingsAccessibilityTest, SwitchFoundThroughTheWindowTitle) {
    Sim::Config config = withApps({"Mail"});
    // With no label on the switch itself, the window title has to show that the page belongs to
    // Mail.
    config.apps[0].switchLabelled = false;
    start(config);
    const auto result = driver->setNotifications(row("Mail"), false);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(sim->enabled("Mail"), false);
}

TEST_F(SettingsAccessibilityTest, SwitchWithoutAnOnOffValueIsUnavailable) {
    // Neither a number other than 0 and 1 nor a text tells the current state, so a press could
    // switch the wrong way.
    for (const platform::AXValue& value : {platform::AXValue{platform::AXNumber{std::int64_t{2}}},
                                           platform::AXValue{std::string("on")}}) {
        Sim::Config config = withApps({"Mail"});
        config.apps[0].switchValue = value;
        start(config);
        const auto result = driver->setNotifications(row("Mail"), false);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), NotificationControlError::switchUnavailable);
        // There is no back press either: after this error the detail page stays open.
        EXPECT_EQ(sim->presses(),
                  std::vector<std::string>{"row:Mail"}); // the switch is not pressed
    }
}

TEST_F(SettingsAccessibilityTest, SwitchThatDoesNotReachTheStateIsUnverifiedAfterFiveSeconds) {
    // One switch settles on a wrong value and the other does not change; both must end as
    // unverified, not as done.
    for (auto behaviour : {Sim::SwitchBehaviour::wrongValue, Sim::SwitchBehaviour::never}) {
        Sim::Config config = withApps({"Mail"});
        config.apps[0].behaviour = behaviour;
        start(config);
        const auto result = driver->setNotifications(row("Mail"), false);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), NotificationControlError::changeUnverified);
        // The switch is pressed once and not again while waiting, since a second press could undo
        // a change that is merely late.
        EXPECT_EQ(sim->presses(), (std::vector<std::string>{"row:Mail", "switch:Mail"}));
        // Two pauses until the page shows, then 34 pauses of confirmation.
        EXPECT_EQ(sim->sleeps().size(), 2u + 34u);
    }
}

TEST_F(SettingsAccessibilityTest, DetailPageThatNeverShowsLeavesTheSwitchUnavailable) {
    Sim::Config config = withApps({"Mail"});
    // Longer than the five seconds the driver waits for the page.
    config.detailDelay = 6.0;
    start(config);
    const auto result = driver->setNotifications(row("Mail"), false);
    ASSERT_FALSE(result.ok());
    // The row press itself worked, so the error concerns the switch and not the application.
    EXPECT_EQ(result.error(), NotificationControlError::switchUnavailable);
    // All the time is spent in this one wait: the rows were there at once, and the full 5.1 s goes
    // to the detail page.
    EXPECT_NEAR(sim->elapsed(), 5.1, 1e-9);
}

TEST_F(SettingsAccessibilityTest, FailedOrStaleRowPressIsAppUnavailable) {
    Sim::Config failing = withApps({"Mail"});
    failing.apps[0].rowPressFails = true;
    Sim::Config stale = withApps({"Mail"});
    // The list is redrawn between reading the rows and pressing one, so the element the driver
    // holds no longer stands for a row.
    stale.redrawBeforeRowPress = true;
    for (const auto& config : {failing, stale}) {
        start(config);
        const auto result = driver->setNotifications(row("Mail"), false);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), NotificationControlError::appUnavailable);
        EXPECT_FALSE(sim->detailShowing());
        // A failed row press ends the attempt before the switch is touched.
        EXPECT_EQ(sim->enabled("Mail"), true);
    }
}

TEST_F(SettingsAccessibilityTest, ConfirmedChangeStandsWhenTheWayBackFails) {
    Sim::Config noBack = withApps({"Mail"});
    noBack.backWorks = false;
    Sim::Config slowList = withApps({"Mail"}); // back works, but the list shows too late
    slowList.backDelay = 6.0;
    for (const auto& config : {noBack, slowList}) {
        start(config);
        const auto result = driver->setNotifications(row("Mail"), false);
        ASSERT_TRUE(result.ok());
        // Success with an empty optional: the switch was confirmed, but there is no new list.
        // Callers must check the optional before using it, and must not report the change as
        // failed.
        EXPECT_FALSE(result.value());
        EXPECT_EQ(sim->enabled("Mail"), false);
    }
    // Reading the list again never presses back a second time.
    EXPECT_EQ(sim->presses(), (std::vector<std::string>{"row:Mail", "switch:Mail", "back"}));
}

TEST_F(SettingsAccessibilityTest, WalkStopsExpandingAtTwoThousandElements) {
    Sim::Config config = withApps({"Mail"});
    config.sidebarItems = 2500;
    start(config);
    {
        // The inner block releases this application element before start() below replaces the
        // simulation it came from.
        const auto app = driver->settingsApp();
        // The window, its two groups and every sidebar item of the one expansion.
        EXPECT_EQ(driver->descendants(*driver->window(app.value())).size(), 2503u);
    }
    // With 1995 sidebar items the pane's scroll area is element 1999 and still expanded,
    // bringing in its markers; with one more the walk stops before it and the pane is
    // never seen.
    config.markerNesting = 0;
    config.sidebarItems = 1995;
    start(config);
    EXPECT_TRUE(readRows().ok());
    // Now 1 + 2 + 1996 = 1999 elements come before the scroll area. It is element 2000, where the
    // walk no longer expands.
    config.sidebarItems = 1996;
    start(config);
    EXPECT_FALSE(readRows().ok());
}

TEST_F(SettingsAccessibilityTest, CancelledPhaseEndsAtItsNextPause) {
    Sim::Config config = withApps({"Mail"});
    config.processes.clear();
    start(config);
    // Declared before the driver that gets its address, so the flag outlives it.
    std::atomic<bool> cancelled = false;
    sim->onSleep([&](int index) {
        // Indexes start at 0, so the flag is set during the third pause.
        if (index == 2)
            cancelled = true;
    });
    // A separate driver on the same simulation; the fixture's own driver was given no flag.
    const SettingsAccessibility cancellable(*sim, &cancelled);
    const auto app = cancellable.settingsApp();
    ASSERT_FALSE(app.ok());
    // The phase stops right after the pause in which the flag was set: 3 pauses of 0.15 s make
    // 0.45 s, instead of the 5.1 s of a full wait.
    EXPECT_EQ(sim->sleeps().size(), 3u);
    EXPECT_NEAR(sim->elapsed(), 0.45, 1e-9);
}

} // namespace
