// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SettingsAccessibility: switches another application's notifications the way a user
// would, by driving the desktop's settings application through the accessibility
// interface. It finds the running settings application and its main window, reads the
// application rows of its notifications pane, and for one application opens its detail
// page, presses the switch that allows notifications when it is not already in the
// wanted state, waits until the switch reports that state, and goes back to the list.
//
// Every operation blocks its thread: it sleeps between polls and each request is a
// message to another process. Run it off the user-interface thread. Each waiting phase
// ends 5 seconds (of the client's monotonic clock) after it starts, polling 0.15 seconds
// apart; the deadline is compared only after a pause, so a pass in progress is finished.
// Every failed attribute read or action counts as an absent value, never as an error of
// its own: only the outcomes named on each operation end it.
//
// The driver keeps no state between calls; element handles live for one call and are
// released when it ends, on every path.

#include "notification-core/SettingsRow.h"
#include "platform/AccessibilityClient.h"
#include "platform/Result.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

// The ways an operation on the settings application fails, each with the text shown
// to the user unchanged.
enum class NotificationControlError {
    permission,          // this program may not use the accessibility interface
    settingsUnavailable, // the settings application, its window or its list not reached in time
    appUnavailable,    // the application's row is not in the list exactly once, or its press failed
    switchUnavailable, // the detail page or its switch did not appear, or has no on/off value
    changeUnverified,  // the switch was pressed but did not report the wanted state in time
};

std::string_view description(NotificationControlError error);

// The application rows that can be acted on.
struct NotificationCatalog {
    std::vector<SettingsRow> rows; // rows whose name is unique in the pane, in the pane's order
    int ambiguousCount = 0;        // rows left out because another row bears the same name

    static const NotificationCatalog empty;

    bool operator==(const NotificationCatalog&) const = default;
};

inline const NotificationCatalog NotificationCatalog::empty{};

// Either a value or the error that ended the operation.
template <class T> using ControlResult = platform::Result<T, NotificationControlError>;

// A row of the notifications pane with the button that shows it.
struct RowElement {
    SettingsRow row;
    platform::AXUIElement element;
};

class SettingsAccessibility {
public:
    using Seconds = platform::AccessibilityClient::Seconds;

    static constexpr std::string_view settingsIdentifier = "com.apple.systempreferences";
    static constexpr Seconds messagingTimeout{0.75};
    static constexpr Seconds phaseDeadline{5.0};
    static constexpr Seconds pollPause{0.15};
    // A walk stops expanding once it holds this many elements.
    static constexpr std::size_t walkLimit = 2000;
    // The element itself and at most 11 ancestors.
    static constexpr int climbLimit = 12;

    static constexpr std::string_view mainWindowID = "Main";
    // Identifiers that only the main notifications pane shows.
    static constexpr std::string_view mainPaneIDs[] = {"allow-when-locked", "allow-when-sharing"};
    static constexpr std::string_view switchID = "allow-notifications";
    static constexpr std::string_view backButtonID = "chevron.backward";

    // Works through `client`. When `cancelled` is given and becomes true, every waiting
    // phase ends at its next pause as if its deadline had passed, so that an operation
    // nobody waits for any more stops within one pause.
    explicit SettingsAccessibility(platform::AccessibilityClient& client,
                                   const std::atomic<bool>* cancelled = nullptr)
        : client_(client), cancelled_(cancelled) {}

    // The settings application's element, its messaging timeout set; the first of
    // several running instances. Fails with settingsUnavailable when none runs within
    // the deadline.
    ControlResult<platform::AXUIElement> settingsApp() const;
    // The window identified `Main`, else the first window; none without windows.
    std::optional<platform::AXUIElement> window(const platform::AXUIElement& application) const;
    // The element and its descendants, breadth first; expansion stops once the list
    // holds `walkLimit` elements, so it may end somewhat longer.
    std::vector<platform::AXUIElement> descendants(const platform::AXUIElement& root) const;
    // The nearest scroll area among the element and its ancestors (within the climb limit).
    std::optional<platform::AXUIElement> scrollArea(const platform::AXUIElement& element) const;
    // Presses the back button of the main window; true when one was found and the press
    // succeeded.
    bool navigateBack(const platform::AXUIElement& application) const;
    // The rows of the main notifications pane with their buttons, possibly none. A
    // detail page that shows instead is left by one successful back press when
    // `canLeaveDetail` is true. Fails with settingsUnavailable when the main pane and its
    // scroll area do not show within the deadline.
    ControlResult<std::vector<RowElement>> topLevelRows(const platform::AXUIElement& application,
                                                        bool canLeaveDetail) const;
    static NotificationCatalog summarize(const std::vector<RowElement>& rows);
    // The label attributes that read as strings (empty ones included), in the order
    // AXTitle, AXDescription, AXLabel, AXHelp.
    std::vector<std::string> labels(const platform::AXUIElement& element) const;
    // AXValue as a switch state: a number whose integer value is 0 or 1; none otherwise.
    std::optional<bool> value(const platform::AXUIElement& element) const;
    // Switches the notifications of the application named `row.name` to `enabled` and
    // confirms it. The result is the list read back afterwards, or none when it could not
    // be read back (the change itself stands confirmed).
    ControlResult<std::optional<NotificationCatalog>> setNotifications(const SettingsRow& row,
                                                                       bool enabled) const;

private:
    // Sleeps one poll pause; true when another pass should follow (not cancelled and the
    // clock still before `deadline`).
    bool pauseBefore(std::chrono::steady_clock::time_point deadline) const;
    bool isCancelled() const;
    // The deadline of a waiting phase that starts now.
    std::chrono::steady_clock::time_point phaseEnd() const;
    std::optional<platform::AXUIElement> findSwitch(const platform::AXUIElement& application,
                                                    const std::string& name) const;

    platform::AccessibilityClient& client_;
    const std::atomic<bool>* cancelled_;
};

} // namespace pelmora
