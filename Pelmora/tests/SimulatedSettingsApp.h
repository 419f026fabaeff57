// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A settings application that lives in memory and answers as an AccessibilityClient,
// for tests of the driver and the controller. It shows what the driver relies on: a
// main window (identified `Main` or not), a main notifications pane whose scroll area
// holds one button per application labelled "name、summary" (or "name, summary"), and
// detail pages with a back button and a switch identified `allow-notifications`.
//
// Its clock is the injected ManualTime: sleep() advances it, and whatever the app does
// "later" (starting up, opening a page, flipping a switch) happens on that clock, so a
// 5-second deadline costs no real time. Every page change rebuilds the tree below the
// application element, so handles read before it go stale, as they do in a real app.
//
// Configure it before use; the knobs are read under its lock while a driver runs.

#include "platform/AccessibilityClient.h"
#include "testsupport/ManualTime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::testing {

class SimulatedSettingsApp final : public platform::AccessibilityClient {
public:
    enum class SwitchBehaviour {
        flips,      // takes the pressed state `flipDelay` after the press
        never,      // ignores presses
        wrongValue, // reads 2 `flipDelay` after the press
    };

    struct App {
        std::string name;
        std::string summary = "横幅、声音、标记";
        bool enabled = true;
        std::string separator = "、"; // between name and summary in the row's label
        // When set, the row's AXTitle reads this and the label moves to AXDescription.
        std::optional<std::string> title{};
        // What the switch's AXValue reads instead of 0/1, from the start.
        std::optional<platform::AXValue> switchValue{};
        SwitchBehaviour behaviour = SwitchBehaviour::flips;
        double flipDelay = 0.3;
        // Whether the switch carries the application's name; without it only the detail
        // window's title names the application.
        bool switchLabelled = true;
        bool rowPressFails = false;
    };

    struct Config {
        std::vector<App> apps;
        // The processes listed for the settings identifier, in order; only `process`
        // answers. Empty: not running until `startsAfter` (when set).
        std::vector<ProcessId> processes{4242};
        ProcessId process = 4242;
        std::optional<double> startsAfter;
        bool trusted = true;

        bool mainIdentified = true;         // the content window carries the identifier `Main`
        int windowsBefore = 0;              // unidentified empty windows listed before it
        std::optional<double> windowsAfter; // no windows until then
        int sidebarItems = 3;               // elements of the sidebar, walked before the pane

        bool paneHasScrollArea = true;
        int markerNesting = 1;  // groups between the scroll area and its marker
        bool paneMarked = true; // the pane shows `allow-when-locked`/`allow-when-sharing`

        std::optional<std::string> detailOnEntry; // showing this app's page at first
        double detailDelay = 0.2;                 // from a row press until its page shows
        double backDelay = 0.2;                   // from a back press until the list shows
        int backFailures = 0;                     // this many back presses fail before one works
        bool backWorks = true;                    // false: every back press fails
        // The pane redraws between reading its rows and a press on one, so the button read
        // is stale when pressed.
        bool redrawBeforeRowPress = false;
    };

    SimulatedSettingsApp(testsupport::ManualTime& time, Config config);
    ~SimulatedSettingsApp() override;

    // platform::AccessibilityClient
    std::vector<ProcessId> runningApplications(std::string_view identifier) override;
    platform::AXUIElement createApplicationElement(ProcessId process) override;
    platform::AXError setMessagingTimeout(const platform::AXUIElement& application,
                                          Seconds timeout) override;
    platform::AXAttributeResult copyAttributeValue(const platform::AXUIElement& element,
                                                   std::string_view attribute) override;
    platform::AXError performAction(const platform::AXUIElement& element,
                                    std::string_view action) override;
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    std::chrono::steady_clock::time_point monotonicNow() override;
    void sleep(Seconds span) override;

    // Called on the sleeping thread before each sleep, with its index from 0, outside
    // the app's lock: a test can hold a driver there.
    void onSleep(std::function<void(int)> hook);
    void setTrusted(bool trusted);
    void setRunning(bool running);

    // What happened, for the tests to check.
    std::vector<double> queryTimes() const; // of runningApplications, seconds since creation
    std::vector<double> sleeps() const;     // durations asked for, in seconds
    std::vector<ProcessId> elementsCreatedFor() const;
    std::vector<double> messagingTimeouts() const; // set on the settings application
    std::vector<std::string> presses() const;      // "row:NAME", "switch:NAME", "back"
    int promptCount() const;
    std::optional<bool> enabled(const std::string& name) const;
    std::optional<std::string> detailShowing() const;
    double elapsed() const; // simulated seconds since creation
    // Handles given out and not yet released; 0 once every caller let go of them.
    int liveHandles() const { return live_->load(); }

private:
    struct Node;
    struct Ref;

    platform::AXUIElement handle(const std::shared_ptr<Node>& node);
    std::shared_ptr<Node> nodeOf(const platform::AXUIElement& element) const;
    void rebuild(); // under the lock
    std::shared_ptr<Node> add(const std::shared_ptr<Node>& parent, std::shared_ptr<Node> child);
    std::shared_ptr<Node> buildWindow(bool content);
    std::shared_ptr<Node> buildMainPane();
    std::shared_ptr<Node> buildDetail(App& app);
    void later(double seconds, std::function<void()> action);
    App* appNamed(const std::string& name);
    double secondsNow() const;

    testsupport::ManualTime& time_;
    std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    Config config_;
    std::optional<std::string> detail_;
    bool running_;
    bool windowsShown_;
    int backFailuresLeft_;
    std::shared_ptr<Node> application_;
    std::shared_ptr<Node> deadProcess_;
    std::vector<std::shared_ptr<Node>> tree_; // every node below the application
    std::vector<platform::TimerSource::TimerId> timers_;
    std::function<void(int)> onSleep_;
    int sleepCount_ = 0;

    std::vector<double> queryTimes_;
    std::vector<double> sleeps_;
    std::vector<ProcessId> created_;
    std::vector<double> timeouts_;
    std::vector<std::string> presses_;
    int prompts_ = 0;
    std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace pelmora::testing
