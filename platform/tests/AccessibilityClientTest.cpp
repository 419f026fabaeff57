// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/GnomeNotificationSettingsStore.h"
#include "platform/linux/LinuxAccessibilityClient.h"
#include "testsupport/fakes/FakeNotificationSettingsStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::AXError;

namespace {

// A client whose only answer is the one value it is given, for the typed readers.
class OneValueClient final : public platform::AccessibilityClient {
public:
    // Returned unchanged whatever element and attribute are asked for, so a test sets it and then
    // checks what the typed readers make of it.
    platform::AXAttributeResult answer;
    std::vector<ProcessId> runningApplications(std::string_view) override { return {}; }
    platform::AXUIElement createApplicationElement(ProcessId) override { return {}; }
    AXError setMessagingTimeout(const platform::AXUIElement&, Seconds) override {
        return AXError::success;
    }
    platform::AXAttributeResult copyAttributeValue(const platform::AXUIElement&,
                                                   std::string_view) override {
        return answer;
    }
    AXError performAction(const platform::AXUIElement&, std::string_view) override {
        return AXError::success;
    }
    bool isProcessTrusted() override { return true; }
    bool isProcessTrustedWithPrompt() override { return true; }
    std::chrono::steady_clock::time_point monotonicNow() override { return {}; }
    void sleep(Seconds) override {}
};

// Gives an element something to refer to, so that it is not null.
struct Ref final : platform::AXUIElement::Reference {};

} // namespace

// Linux has no grant to ask for; without a usable store nothing runs to be driven.
TEST(LinuxAccessibilityClient, WithoutAUsableStoreFindsNoSettingsApplication) {
    auto unusable = std::make_shared<testsupport::FakeNotificationSettingsStore>();
    unusable->isUsable = false;
    // No store at all and a store that reports itself unusable must lead to the same answers.
    const std::shared_ptr<platform::NotificationSettingsStore> stores[] = {nullptr, unusable};
    for (const auto& store : stores) {
        platform::LinuxAccessibilityClient client(store);
        EXPECT_TRUE(client.isProcessTrusted());
        EXPECT_TRUE(client.isProcessTrustedWithPrompt());
        EXPECT_TRUE(client.runningApplications("settings").empty());
    }
    platform::LinuxAccessibilityClient client(nullptr);
    // The element is made for this process, yet with no store behind it both reading and pressing
    // give invalidElement.
    const auto app = client.createApplicationElement(::getpid());
    EXPECT_EQ(client.copyAttributeValue(app, "AXWindows").error, AXError::invalidElement);
    EXPECT_EQ(client.performAction(app, "AXPress"), AXError::invalidElement);
}

// Two applications in a fake store that the test and the client share, so a change made directly
// in the store shows up in the client's next read. Noisy has no entry in switches and counts as
// on; quiet is switched off.
class StoreTree : public ::testing::Test {
protected:
    StoreTree() {
        store->apps = {{"org.example.Noisy", "Noisy"}, {"quiet", "Quiet"}};
        store->switches["quiet"] = false;
    }
    // Reads AXChildren anew on each call and picks one. An index out of range records a failure
    // and gives a null element, so the test goes on without reading past the end.
    platform::AXUIElement child(const platform::AXUIElement& parent, std::size_t index) {
        const auto children = client.elementsAttribute(parent, "AXChildren");
        EXPECT_TRUE(children && children->size() > index);
        return children && children->size() > index ? (*children)[index] : platform::AXUIElement();
    }
    // Must stay declared before client, since members are initialised in this order and client is
    // built from it. The constructor body fills the store only afterwards, when the client already
    // holds it.
    std::shared_ptr<testsupport::FakeNotificationSettingsStore> store =
        std::make_shared<testsupport::FakeNotificationSettingsStore>();
    platform::LinuxAccessibilityClient client{store};
};

// Walks the list page from the top: the application, its one window, the scroll area, then the
// children of the area. A button's title joins the name and the state, so Noisy, which is on,
// reads "Noisy、允许通知" and Quiet, which is off, reads "Quiet、已关闭".
TEST_F(StoreTree, ListPageShowsOneButtonPerApplicationInsideTheScrollArea) {
    const auto processes = client.runningApplications("settings");
    // The settings application is played by this very process, so the only id found is its own.
    ASSERT_EQ(processes, std::vector<platform::AccessibilityClient::ProcessId>{::getpid()});
    const auto app = client.createApplicationElement(processes.front());
    EXPECT_EQ(client.setMessagingTimeout(app, 0.75s), AXError::success);
    // Another process id, here one higher, still gives an element that is not null, but no role
    // can be read from it.
    EXPECT_FALSE(client.createApplicationElement(processes.front() + 1).isNull());
    EXPECT_EQ(
        client.stringAttribute(client.createApplicationElement(processes.front() + 1), "AXRole"),
        std::nullopt);

    const auto windows = client.elementsAttribute(app, "AXWindows");
    ASSERT_TRUE(windows && windows->size() == 1);
    const auto window = windows->front();
    EXPECT_EQ(client.stringAttribute(window, "AXIdentifier"), "Main");
    const auto area = child(window, 0);
    EXPECT_EQ(client.stringAttribute(area, "AXRole"), "AXScrollArea");
    // Index 0 holds a fixed marker and not an application, so the buttons start at index 1.
    const auto marker = child(area, 0);
    EXPECT_EQ(client.stringAttribute(marker, "AXIdentifier"), "allow-when-locked");
    EXPECT_EQ(client.stringAttribute(*client.elementAttribute(marker, "AXParent"), "AXRole"),
              "AXScrollArea");
    const auto noisy = child(area, 1);
    EXPECT_EQ(client.stringAttribute(noisy, "AXRole"), "AXButton");
    EXPECT_EQ(client.stringAttribute(noisy, "AXTitle"), "Noisy、允许通知");
    EXPECT_EQ(client.stringAttribute(child(area, 2), "AXTitle"), "Quiet、已关闭");
    // The button is still valid, so what it does not offer is reported as unsupported, apart from
    // the invalidElement of a page that is gone.
    EXPECT_EQ(client.copyAttributeValue(noisy, "AXValue").error, AXError::attributeUnsupported);
    EXPECT_EQ(client.performAction(noisy, "AXShowMenu"), AXError::actionUnsupported);
}

// Opens Noisy by pressing its row, flips its switch and goes back. Elements of a page become
// invalid once the other page is shown, while the window element stays usable throughout and shows
// the children of the current page.
TEST_F(StoreTree, DetailPageSwitchReadsAndWritesTheStoreOnEveryRequest) {
    const auto app = client.createApplicationElement(::getpid());
    const auto window = client.elementsAttribute(app, "AXWindows")->front();
    const auto row = child(child(window, 0), 1);
    ASSERT_EQ(client.performAction(row, "AXPress"), AXError::success);
    // The list page is gone, and its elements with it.
    EXPECT_EQ(client.copyAttributeValue(row, "AXTitle").error, AXError::invalidElement);
    EXPECT_EQ(client.stringAttribute(window, "AXTitle"), "Noisy");

    const auto back = child(window, 0);
    const auto toggle = child(window, 1);
    EXPECT_EQ(client.stringAttribute(back, "AXIdentifier"), "chevron.backward");
    EXPECT_EQ(client.stringAttribute(toggle, "AXIdentifier"), "allow-notifications");
    EXPECT_EQ(client.stringAttribute(toggle, "AXTitle"), "Noisy");
    // A lambda, so each use asks the client again; a number kept from the first read would hide a
    // change in the store.
    const auto value = [&] { return client.numberAttribute(toggle, "AXValue"); };
    // The store has no entry for Noisy in switches at this point, and that reads as 1, on.
    EXPECT_EQ(value(), platform::AXNumber{std::int64_t{1}});
    // Changed behind the client's back (by the desktop's own settings): read again.
    store->switches["org.example.Noisy"] = false;
    EXPECT_EQ(value(), platform::AXNumber{std::int64_t{0}});
    // A press writes the opposite of what the store holds now.
    EXPECT_EQ(client.performAction(toggle, "AXPress"), AXError::success);
    // The store held false before the press, so the one write recorded is true. A press based on
    // the first value read, 1, would have written false.
    EXPECT_EQ(store->writes,
              (std::vector<std::pair<std::string, bool>>{{"org.example.Noisy", true}}));
    EXPECT_EQ(value(), platform::AXNumber{std::int64_t{1}});

    store->refusesWrites = true;
    // The switch can still be read here, so this failure comes from the refused write.
    EXPECT_EQ(client.performAction(toggle, "AXPress"), AXError::failure);
    store->unreadable = {"org.example.Noisy"};
    EXPECT_EQ(client.copyAttributeValue(toggle, "AXValue").error, AXError::noValue);
    EXPECT_EQ(client.performAction(toggle, "AXPress"), AXError::failure);
    // Two writes in all: the one that succeeded and the one that was refused. The press on the
    // unreadable switch adds none, as there is no current value to invert.
    EXPECT_EQ(store->writes.size(), 2u);

    ASSERT_EQ(client.performAction(back, "AXPress"), AXError::success);
    // Going back discards the detail page, so the toggle is now as invalid as the row was after
    // the first press.
    EXPECT_EQ(client.copyAttributeValue(toggle, "AXValue").error, AXError::invalidElement);
    EXPECT_EQ(client.stringAttribute(child(window, 0), "AXRole"), "AXScrollArea");
}

// Both calls have to go by the same clock for the difference to hold. Only a lower bound is
// checked, since a busy machine may wake the thread well after 20 ms.
TEST(LinuxAccessibilityClient, SleepsOnTheMonotonicClock) {
    platform::LinuxAccessibilityClient client;
    const auto before = client.monotonicNow();
    client.sleep(20ms);
    EXPECT_GE(client.monotonicNow() - before, 20ms);
}

// A typed reader returns a value only when the error is success and the value held has the type
// asked for. The client ignores its arguments, so neither the null element passed in nor the
// attribute names affect the outcome.
TEST(AccessibilityClient, TypedReadsAcceptOnlySuccessWithTheirOwnType) {
    OneValueClient client;
    const platform::AXUIElement any;
    const platform::AXUIElement element(std::make_shared<Ref>());

    client.answer = {AXError::success, std::string("Main")};
    EXPECT_EQ(client.stringAttribute(any, "AXIdentifier"), "Main");
    EXPECT_FALSE(client.numberAttribute(any, "AXIdentifier"));
    EXPECT_FALSE(client.elementAttribute(any, "AXIdentifier"));

    client.answer = {AXError::cannotComplete, std::string("Main")}; // an error wins over any value
    EXPECT_FALSE(client.stringAttribute(any, "AXIdentifier"));

    client.answer = {AXError::success, platform::AXNumber{std::int64_t{1}}};
    EXPECT_EQ(client.numberAttribute(any, "AXValue"), platform::AXNumber{std::int64_t{1}});
    EXPECT_FALSE(client.stringAttribute(any, "AXValue"));

    client.answer = {AXError::success, element};
    EXPECT_TRUE(client.elementAttribute(any, "AXParent"));
    // A single element is not taken for a list of one; the list reader wants a vector.
    EXPECT_FALSE(client.elementsAttribute(any, "AXParent"));

    // A null value, and a null element, are not elements.
    client.answer = {AXError::success, std::monostate{}};
    EXPECT_FALSE(client.elementAttribute(any, "AXParent"));
    EXPECT_FALSE(client.stringAttribute(any, "AXParent"));
    client.answer = {AXError::success, platform::AXUIElement{}};
    EXPECT_FALSE(client.elementAttribute(any, "AXParent"));
    EXPECT_FALSE(platform::isElement(platform::AXOtherValue{"AXPoint"}));

    client.answer = {AXError::success, std::vector<platform::AXUIElement>{element, element}};
    ASSERT_TRUE(client.elementsAttribute(any, "AXChildren"));
    EXPECT_EQ(client.elementsAttribute(any, "AXChildren")->size(), 2u);
}

// Each row gives an id and its path component. "org.gnome.Evolution.desktop" loses its suffix,
// goes to lower case and has its dots turned into hyphens, which makes "org-gnome-evolution".
// Underscores become hyphens too, while + and - are kept. An empty id, or one with a character
// that cannot be used, gives nullopt instead of a repaired name.
TEST(GnomeNotificationSettingsStore, PathComponentsOfDesktopIds) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"org.gnome.Evolution.desktop", "org-gnome-evolution"},
        {"firefox-esr", "firefox-esr"},
        {"Mail_Client.desktop", "mail-client"},
        {"org.example.Noisy", "org-example-noisy"},
        {"c++-ide", "c++-ide"},
        {".desktop", "-desktop"}, // nothing before the suffix: the whole name is the id
        {"", std::nullopt},
        {"a/b", std::nullopt},         // would name another folder
        {"two words", std::nullopt},   // refused by GSettings paths
        {"caf\xC3\xA9", std::nullopt}, // not ASCII
        {"weird@app", std::nullopt},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(platform::gnomeNotificationPathId(id), expected) << id;
}
