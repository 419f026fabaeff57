// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxAccessibilityClient.h"

#include <thread>

#include <unistd.h>

namespace platform {

namespace {

// The identifiers and roles a settings driver looks for.
constexpr std::string_view mainWindowID = "Main";
constexpr std::string_view paneMarkerID = "allow-when-locked";
constexpr std::string_view switchID = "allow-notifications";
constexpr std::string_view backButtonID = "chevron.backward";

enum Kind { application, window, scrollArea, marker, row, back, toggle };

// Elements that stay the same across page changes.
bool outlivesPages(int kind) {
    // Their attributes are worked out from detail_ at each request, so a window element taken on
    // the list page stays valid after a row's press and then shows the detail page.
    return kind == application || kind == window;
}

std::string summary(std::optional<bool> enabled) {
    if (!enabled)
        return "状态未知";
    return *enabled ? "允许通知" : "已关闭";
}

} // namespace

// What an AXUIElement of this client carries: a description of the thing, not its state. `app` is
// set for rows and switches only, and attribute() and performAction() dereference it for those
// kinds unchecked, so make() must be given one. `owner` is compared, never dereferenced.
struct LinuxAccessibilityClient::Node final : AXUIElement::Reference {
    const LinuxAccessibilityClient* owner = nullptr;
    int kind = application;
    std::uint64_t page = 0;
    std::optional<NotificationSettingsApp> app;
};

LinuxAccessibilityClient::LinuxAccessibilityClient()
    : LinuxAccessibilityClient(desktopNotificationSettingsStore()) {}

LinuxAccessibilityClient::LinuxAccessibilityClient(std::shared_ptr<NotificationSettingsStore> store)
    : store_(std::move(store)) {}

std::vector<AccessibilityClient::ProcessId>
LinuxAccessibilityClient::runningApplications(std::string_view) {
    // The settings "application" is the store, read from this very process.
    std::lock_guard lock(mutex_);
    // Asked anew on each call, so a store that becomes usable later is found then.
    if (store_ == nullptr || !store_->usable())
        return {};
    return {static_cast<ProcessId>(::getpid())};
}

// Stamps the element with the current page, so the caller must hold the lock. Each call makes a
// new node, even for a thing that already has one.
AXUIElement LinuxAccessibilityClient::make(int kind,
                                           std::optional<NotificationSettingsApp> app) const {
    auto node = std::make_shared<Node>();
    node->owner = this;
    node->kind = kind;
    node->page = page_;
    node->app = std::move(app);
    return AXUIElement(std::move(node));
}

AXUIElement LinuxAccessibilityClient::createApplicationElement(ProcessId process) {
    std::lock_guard lock(mutex_);
    if (store_ == nullptr || process != static_cast<ProcessId>(::getpid())) {
        // Some other process: an element that answers every request with an error.
        auto node = std::make_shared<Node>();
        // Its owner stays null, which live() rejects.
        return AXUIElement(std::move(node));
    }
    // The tree's root is made only when there is a store, and the other elements are reached from
    // it. That is why attribute() and performAction() use store_ without a null check.
    return make(application);
}

// Gives the element's node, or null if it belongs to another client or to a page no longer
// showing. A row made on page 0 is refused once a press has raised page_ to 1. The pointer is good
// only while the element holds its node.
const LinuxAccessibilityClient::Node*
LinuxAccessibilityClient::live(const AXUIElement& element) const {
    const auto* node = dynamic_cast<const Node*>(element.reference());
    if (node == nullptr || node->owner != this)
        return nullptr;
    if (!outlivesPages(node->kind) && node->page != page_)
        return nullptr;
    return node;
}

AXError LinuxAccessibilityClient::setMessagingTimeout(const AXUIElement& element, Seconds) {
    // Every request is answered in this process; there is nothing to wait for.
    std::lock_guard lock(mutex_);
    return live(element) != nullptr ? AXError::success : AXError::invalidElement;
}

// Answers one request by kind and name, building parents and children afresh; a name the kind
// lacks gives attributeUnsupported. Runs under the lock its caller took and must not take it
// again, since std::mutex is not recursive.
AXAttributeResult LinuxAccessibilityClient::attribute(const Node& node, std::string_view name) {
    const auto text = [](std::string value) {
        return AXAttributeResult{AXError::success, std::move(value)};
    };
    const auto elements = [](std::vector<AXUIElement> value) {
        return AXAttributeResult{AXError::success, std::move(value)};
    };
    const auto element = [](AXUIElement value) {
        return AXAttributeResult{AXError::success, std::move(value)};
    };
    const AXAttributeResult unsupported{AXError::attributeUnsupported, {}};

    switch (node.kind) {
    case application:
        if (name == "AXRole")
            return text("AXApplication");
        if (name == "AXWindows" || name == "AXChildren")
            return elements({make(window)});
        return unsupported;
    case window:
        if (name == "AXRole")
            return text("AXWindow");
        if (name == "AXIdentifier")
            return text(std::string(mainWindowID));
        if (name == "AXTitle")
            return text(detail_ ? detail_->name : "通知");
        if (name == "AXParent")
            return element(make(application));
        if (name == "AXChildren") {
            // The switch gets its own copy of the application, so its title and id do not depend
            // on detail_ afterwards.
            if (detail_)
                return elements({make(back), make(toggle, detail_)});
            return elements({make(scrollArea)});
        }
        return unsupported;
    case scrollArea:
        if (name == "AXRole")
            return text("AXScrollArea");
        if (name == "AXParent")
            return element(make(window));
        if (name == "AXChildren") {
            // The marker comes first, then the rows in the store's order.
            std::vector<AXUIElement> children{make(marker)};
            for (auto& app : store_->applications())
                children.push_back(make(row, std::move(app)));
            return elements(std::move(children));
        }
        return unsupported;
    case marker:
        if (name == "AXRole")
            return text("AXGroup");
        if (name == "AXIdentifier")
            return text(std::string(paneMarkerID));
        if (name == "AXParent")
            return element(make(scrollArea));
        return unsupported;
    case row:
        if (name == "AXRole")
            return text("AXButton");
        // Each request for a title reads the switch again. With the KDE store that means two runs
        // of kreadconfig5 per row, all while the lock is held.
        if (name == "AXTitle")
            return text(node.app->name + "、" + summary(store_->enabled(node.app->id)));
        if (name == "AXParent")
            return element(make(scrollArea));
        return unsupported;
    case back:
        if (name == "AXRole")
            return text("AXButton");
        if (name == "AXIdentifier")
            return text(std::string(backButtonID));
        if (name == "AXTitle")
            return text("返回");
        if (name == "AXParent")
            return element(make(window));
        return unsupported;
    case toggle:
        if (name == "AXRole")
            return text("AXCheckBox");
        if (name == "AXIdentifier")
            return text(std::string(switchID));
        if (name == "AXTitle")
            return text(node.app->name);
        if (name == "AXParent")
            return element(make(window));
        if (name == "AXValue") {
            const auto enabled = store_->enabled(node.app->id);
            // An unreadable switch has no value, rather than 0, so it cannot be taken for one that
            // is off.
            if (!enabled)
                return {AXError::noValue, {}};
            return {AXError::success, AXNumber{std::int64_t{*enabled ? 1 : 0}}};
        }
        return unsupported;
    }
    return unsupported;
}

AXAttributeResult LinuxAccessibilityClient::copyAttributeValue(const AXUIElement& element,
                                                               std::string_view name) {
    std::lock_guard lock(mutex_);
    const Node* node = live(element);
    if (node == nullptr)
        return {AXError::invalidElement, {}};
    return attribute(*node, name);
}

AXError LinuxAccessibilityClient::performAction(const AXUIElement& element,
                                                std::string_view action) {
    std::lock_guard lock(mutex_);
    const Node* node = live(element);
    if (node == nullptr)
        return AXError::invalidElement;
    // Only rows, the back button and the switch can be pressed; this check also guarantees that
    // whatever passes the switch's branch below is a row or the back button.
    if (action != "AXPress" || (node->kind != row && node->kind != back && node->kind != toggle))
        return AXError::actionUnsupported;
    if (node->kind == toggle) {
        // The read and the write happen under one lock, so two presses through this client cannot
        // both start from the same value: from on, they write off, then on. When the current value
        // is unreadable nothing is written.
        const auto current = store_->enabled(node->app->id);
        if (!current)
            return AXError::failure;
        // Returns without touching page_, so the same switch element stays valid for reading its
        // value back.
        return store_->setEnabled(node->app->id, !*current) ? AXError::success : AXError::failure;
    }
    if (node->kind == row)
        detail_ = node->app;
    else
        detail_.reset();
    // Makes the elements of the page just left invalid, including the row or back button that was
    // pressed. The driver has to ask the window for its children again.
    ++page_;
    return AXError::success;
}

// Linux has no per-program grant to use the interface: the store alone decides whether
// there is anything to drive.
bool LinuxAccessibilityClient::isProcessTrusted() {
    return true;
}

bool LinuxAccessibilityClient::isProcessTrustedWithPrompt() {
    return true;
}

std::chrono::steady_clock::time_point LinuxAccessibilityClient::monotonicNow() {
    return std::chrono::steady_clock::now();
}

// Takes no lock, so other threads can use the client meanwhile; a zero or negative span returns at
// once.
void LinuxAccessibilityClient::sleep(Seconds span) {
    if (span > Seconds::zero())
        std::this_thread::sleep_for(span);
}

} // namespace platform
