#pragma once
// AccessibilityClient on Linux, until a backend over the desktop's accessibility bus
// exists: Linux has no per-program accessibility grant to ask for and no settings
// application that shows notification switches as the driver expects them, so this
// client says so through the answers callers already handle. It is never trusted, finds
// no running application, and answers every request with AXError::apiDisabled. The
// clock and the sleep are the real ones.

#include "platform/AccessibilityClient.h"

namespace platform {

class LinuxAccessibilityClient final : public AccessibilityClient {
public:
    std::vector<ProcessId> runningApplications(std::string_view identifier) override;
    AXUIElement createApplicationElement(ProcessId process) override;
    AXError setMessagingTimeout(const AXUIElement& application, Seconds timeout) override;
    AXAttributeResult copyAttributeValue(const AXUIElement& element,
                                         std::string_view attribute) override;
    AXError performAction(const AXUIElement& element, std::string_view action) override;
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    std::chrono::steady_clock::time_point monotonicNow() override;
    void sleep(Seconds span) override;
};

} // namespace platform
