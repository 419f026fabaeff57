// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AccessibilityClient on Linux. Linux desktops have no settings application whose
// notification switches can be driven over an accessibility interface, but they keep
// those switches in a store of their own (NotificationSettingsStore). This client
// presents that store as the small tree a settings driver walks:
//
//   application
//     window, identified "Main" (titled with the application's name on a detail page)
//       list page: a scroll area holding the pane's marker (identified
//         "allow-when-locked") and one button per application, titled
//         "<name>、允许通知" or "<name>、已关闭" ("<name>、状态未知" when unreadable)
//       detail page, after a row's press: a back button (identified
//         "chevron.backward") and a switch (identified "allow-notifications", titled
//         with the application's name)
//
// Every request reads the store again: the rows list what the store holds now, and the
// switch's AXValue (0 or 1) is read from the store on each request, so that reading the
// switch back is a read of the desktop's own setting. Pressing the switch writes the
// opposite of what the store holds at that moment. Pressing a row or the back button
// changes the page; elements of the page shown before then answer invalidElement.
//
// There is no per-program grant on Linux, so the client is always trusted. The settings
// application is found (as this process) exactly when the store is usable; otherwise
// none runs, and a driver reports the settings as not available. Since the store is read
// and written from this process, no settings program needs to show first: reading,
// switching and reading back start nothing (settingsMustBeShown() is false).

#include "platform/AccessibilityClient.h"
#include "platform/NotificationSettingsStore.h"

#include <mutex>

namespace platform {

class LinuxAccessibilityClient final : public AccessibilityClient {
public:
    // The store of the running desktop, if any.
    LinuxAccessibilityClient();
    // `store` may be null: then no settings application is ever found.
    explicit LinuxAccessibilityClient(std::shared_ptr<NotificationSettingsStore> store);

    std::vector<ProcessId> runningApplications(std::string_view identifier) override;
    AXUIElement createApplicationElement(ProcessId process) override;
    AXError setMessagingTimeout(const AXUIElement& application, Seconds timeout) override;
    AXAttributeResult copyAttributeValue(const AXUIElement& element,
                                         std::string_view attribute) override;
    AXError performAction(const AXUIElement& element, std::string_view action) override;
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    bool settingsMustBeShown() const override { return false; }
    std::chrono::steady_clock::time_point monotonicNow() override;
    void sleep(Seconds span) override;

private:
    struct Node;

    AXUIElement make(int kind, std::optional<NotificationSettingsApp> app = {}) const;
    const Node* live(const AXUIElement& element) const; // under the lock
    AXAttributeResult attribute(const Node& node, std::string_view name);

    std::shared_ptr<NotificationSettingsStore> store_;
    // Guards the page state and every call to the store.
    std::mutex mutex_;
    std::optional<NotificationSettingsApp> detail_; // the detail page showing, if any
    std::uint64_t page_ = 0;                        // changes with every page change
};

} // namespace platform
