// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ProcessActions: ending one process of a sample, safely. Every action re-reads the
// process, checks that it is still the very process of the row (pid, start time,
// executable) and applies the protection rule again on the fresh reading before
// anything is sent.

#include "ProcessCore/ProcessTypes.h"
#include "platform/ProcessSource.h"

#include <optional>
#include <string>
#include <variant>

namespace processcore {

// Why an action was not carried out; description() is the text shown to the user.
class ProcessActionError {
public:
    enum class Kind { rejected, protected_, changed };

    static ProcessActionError rejected(std::string message) {
        return ProcessActionError(Kind::rejected, std::move(message));
    }
    static ProcessActionError protectedProcess() {
        return ProcessActionError(Kind::protected_, {});
    }
    static ProcessActionError changed() { return ProcessActionError(Kind::changed, {}); }

    Kind kind() const { return kind_; }
    std::string description() const;
    bool operator==(const ProcessActionError&) const = default;

private:
    ProcessActionError(Kind kind, std::string message)
        : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_; // the text of `rejected`
};

namespace ProcessActions {

// std::nullopt when the row may be acted on; otherwise why not.
std::optional<ProcessActionError> verify(const platform::ProcessSource& source,
                                         const ProcessRow& row);

// Verifies, then sends the terminate signal (or the kill signal when `force`). The
// signal goes through a handle opened before the final check, so a pid that is reused
// in between is never hit. std::nullopt when the signal was sent.
std::optional<ProcessActionError> signal(const platform::ProcessSource& source,
                                         const ProcessRow& row, bool force);

// Whether the very process of the row still runs as the current user.
bool isAlive(const platform::ProcessSource& source, const ProcessRow& row);

} // namespace ProcessActions

} // namespace processcore
