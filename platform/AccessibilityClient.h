// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AccessibilityClient: reading and driving another application's accessibility tree,
// as far as a driver of the desktop's settings application needs it.
//
// - runningApplications() lists the processes of a running application by its
//   identifier, in the order the system lists them; empty when none runs.
// - createApplicationElement() makes the element of one process's whole tree. Making it
//   never fails; a process that cannot be reached answers every request with an error.
// - copyAttributeValue() answers an error code and, on success, a value that may still
//   be null or of any type; the typed readers below turn every outcome other than
//   "success with a value of that type" into std::nullopt.
// - performAction() answers an error code, AXError::success when the action was done.
// - isProcessTrusted() tells whether this program may use the interface at all;
//   isProcessTrustedWithPrompt() also asks the system to show its own request for the
//   grant when it is missing.
// - settingsMustBeShown() tells whether the settings application has to be brought up
//   on its notifications page before its tree can be driven. A client that reaches the
//   desktop's settings store from this very process answers false: nothing is started,
//   and a settings program opens only when the user asks for one.
// - monotonicNow() and sleep() are the clock and the pause of every waiting loop, so
//   that a simulated client can run a 5-second deadline without real waiting.
//
// Element handles are reference-counted values: copies share one reference to the
// element, and the last copy to go releases it, on whatever path it goes. Two handles
// are never compared: elements are told apart only through their attributes. A handle
// may be kept across sleeps; one whose element went away fails its next request.
//
// Calls may come from several threads at once (a driver on a worker thread, the trust
// checks on the user-interface thread); implementations are safe for that.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// The outcome of one request to another process's tree.
enum class AXError {
    success,
    failure,              // the request failed for a reason the system does not name
    invalidElement,       // the element no longer exists (a stale handle) or is null
    cannotComplete,       // no answer within the messaging timeout
    attributeUnsupported, // the element has no such attribute
    actionUnsupported,    // the element has no such action
    noValue,              // the attribute exists but holds nothing
    apiDisabled,          // this program is not allowed to use the interface
};

class AXUIElement {
public:
    // What an implementation keeps for one element; released with the last handle.
    class Reference {
    public:
        virtual ~Reference() = default;
    };

    AXUIElement() = default; // the null element
    explicit AXUIElement(std::shared_ptr<const Reference> reference)
        : reference_(std::move(reference)) {}

    bool isNull() const { return reference_ == nullptr; }
    // The implementation's own reference, for the client that made the handle.
    const Reference* reference() const { return reference_.get(); }

private:
    std::shared_ptr<const Reference> reference_;
};

// A number as the platform reports it: an integer or a floating-point value.
using AXNumber = std::variant<std::int64_t, double>;

// A value of some other type than the ones below (a point, a range, a date...).
struct AXOtherValue {
    std::string typeName;
    bool operator==(const AXOtherValue&) const = default;
};

// One attribute value. std::monostate is a present but null value.
using AXValue = std::variant<std::monostate, std::string, AXNumber, AXUIElement,
                             std::vector<AXUIElement>, AXOtherValue>;

struct AXAttributeResult {
    AXError error = AXError::noValue;
    AXValue value; // meaningful only when error is AXError::success
};

// Whether `value` is an element (and not null, a string, a list...).
inline bool isElement(const AXValue& value) {
    const auto* element = std::get_if<AXUIElement>(&value);
    return element != nullptr && !element->isNull();
}

class AccessibilityClient {
public:
    using ProcessId = std::int64_t;
    using Seconds = std::chrono::duration<double>;

    virtual ~AccessibilityClient() = default;

    virtual std::vector<ProcessId> runningApplications(std::string_view identifier) = 0;
    virtual AXUIElement createApplicationElement(ProcessId process) = 0;
    // No single request to the application's elements waits longer than `timeout`.
    virtual AXError setMessagingTimeout(const AXUIElement& application, Seconds timeout) = 0;
    virtual AXAttributeResult copyAttributeValue(const AXUIElement& element,
                                                 std::string_view attribute) = 0;
    virtual AXError performAction(const AXUIElement& element, std::string_view action) = 0;

    virtual bool isProcessTrusted() = 0;
    virtual bool isProcessTrustedWithPrompt() = 0;
    virtual bool settingsMustBeShown() const { return true; }

    virtual std::chrono::steady_clock::time_point monotonicNow() = 0;
    virtual void sleep(Seconds span) = 0;

    // Typed reads: the value when the request succeeded and the value has that type;
    // std::nullopt for every other outcome (an error, null, another type).
    std::optional<std::string> stringAttribute(const AXUIElement& element,
                                               std::string_view attribute) {
        return typed<std::string>(element, attribute);
    }
    std::optional<AXNumber> numberAttribute(const AXUIElement& element,
                                            std::string_view attribute) {
        return typed<AXNumber>(element, attribute);
    }
    std::optional<AXUIElement> elementAttribute(const AXUIElement& element,
                                                std::string_view attribute) {
        auto result = copyAttributeValue(element, attribute);
        if (result.error != AXError::success || !isElement(result.value))
            return std::nullopt;
        return std::get<AXUIElement>(std::move(result.value));
    }
    std::optional<std::vector<AXUIElement>> elementsAttribute(const AXUIElement& element,
                                                              std::string_view attribute) {
        return typed<std::vector<AXUIElement>>(element, attribute);
    }

private:
    template <class T>
    std::optional<T> typed(const AXUIElement& element, std::string_view attribute) {
        auto result = copyAttributeValue(element, attribute);
        if (result.error != AXError::success)
            return std::nullopt;
        if (auto* value = std::get_if<T>(&result.value))
            return std::move(*value);
        return std::nullopt;
    }
};

} // namespace platform
