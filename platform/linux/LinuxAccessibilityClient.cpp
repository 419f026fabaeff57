#include "platform/linux/LinuxAccessibilityClient.h"

#include <thread>

namespace platform {

std::vector<AccessibilityClient::ProcessId>
LinuxAccessibilityClient::runningApplications(std::string_view) {
    return {};
}

AXUIElement LinuxAccessibilityClient::createApplicationElement(ProcessId) {
    return {};
}

AXError LinuxAccessibilityClient::setMessagingTimeout(const AXUIElement&, Seconds) {
    return AXError::apiDisabled;
}

AXAttributeResult LinuxAccessibilityClient::copyAttributeValue(const AXUIElement&,
                                                               std::string_view) {
    return {AXError::apiDisabled, {}};
}

AXError LinuxAccessibilityClient::performAction(const AXUIElement&, std::string_view) {
    return AXError::apiDisabled;
}

bool LinuxAccessibilityClient::isProcessTrusted() {
    return false;
}

// There is no system prompt to show: the answer is the same as without it.
bool LinuxAccessibilityClient::isProcessTrustedWithPrompt() {
    return false;
}

std::chrono::steady_clock::time_point LinuxAccessibilityClient::monotonicNow() {
    return std::chrono::steady_clock::now();
}

void LinuxAccessibilityClient::sleep(Seconds span) {
    if (span > Seconds::zero())
        std::this_thread::sleep_for(span);
}

} // namespace platform
