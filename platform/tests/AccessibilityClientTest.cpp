#include "platform/linux/LinuxAccessibilityClient.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::AXError;

namespace {

// A client whose only answer is the one value it is given, for the typed readers.
class OneValueClient final : public platform::AccessibilityClient {
public:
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

struct Ref final : platform::AXUIElement::Reference {};

} // namespace

TEST(LinuxAccessibilityClient, IsUntrustedAndFindsNothingToDrive) {
    platform::LinuxAccessibilityClient client;
    EXPECT_FALSE(client.isProcessTrusted());
    EXPECT_FALSE(client.isProcessTrustedWithPrompt());
    EXPECT_TRUE(client.runningApplications("com.apple.systempreferences").empty());
    const auto app = client.createApplicationElement(1);
    EXPECT_TRUE(app.isNull());
    EXPECT_EQ(client.copyAttributeValue(app, "AXWindows").error, AXError::apiDisabled);
    EXPECT_EQ(client.performAction(app, "AXPress"), AXError::apiDisabled);
    EXPECT_FALSE(client.elementsAttribute(app, "AXWindows"));
}

TEST(LinuxAccessibilityClient, SleepsOnTheMonotonicClock) {
    platform::LinuxAccessibilityClient client;
    const auto before = client.monotonicNow();
    client.sleep(20ms);
    EXPECT_GE(client.monotonicNow() - before, 20ms);
}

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
