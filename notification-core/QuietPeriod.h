// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Quiet periods: the desktop's do-not-disturb switch turned on by Pelmora, for good or
// for a while, with an end that survives a crash or a log-out.
//
// A timed period is written down (quiet.json beside the archive, replaced atomically)
// before the switch is turned on, so that whichever of Pelmora or the recorder starts
// next can end it once it has expired. It ends only a period Pelmora began: the record
// holds whether the switch was already on before (the user's own quiet, left alone), and
// a switch that reads "not quiet" at the end was turned off by hand (the record just
// goes). A boolean switch cannot tell a period the user ended and began again by hand
// from Pelmora's own: that one is ended too.
//
// Every change is read back from the desktop; only the read counts.

#include "notification-core/Decoding.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/QuietSwitch.h"
#include "platform/Result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelmora {

struct QuietRecord {
    std::int64_t until = 0; // seconds since the epoch
    std::string desktop;    // the QuietSwitch::desktop() that was switched on
    bool wasQuiet = false;  // quiet was on before Pelmora's period began
    bool operator==(const QuietRecord&) const = default;
};

std::string encodeQuietRecord(const QuietRecord& record);
Decoded<QuietRecord> decodeQuietRecord(std::string_view text);
// The record's file: storeFolder(applicationData) + "/quiet.json".
std::string quietFilePath(const std::string& applicationData);

enum class QuietError {
    notAvailable, // no switch on this desktop, or it cannot be reached now
    unreadable,   // the switch could not be read
    refused,      // the desktop refused the write
    notReadBack,  // written, but the desktop reads back another state
    heldByCaller, // the desktop would end it as soon as this command exits
    recordFailed, // the end time could not be written down: the switch was not touched
};
// The user-facing text of an error.
std::string description(QuietError error);

struct QuietStatus {
    bool available = false;
    std::string desktop;               // empty when not available
    std::optional<bool> quiet;         // as the desktop reads now
    std::optional<QuietRecord> period; // Pelmora's timed period, when one is written down
};

enum class QuietExpiry {
    none,      // no period written down
    running,   // one is written down that has not ended yet
    ended,     // it had expired and the switch is off again (read back)
    leftAlone, // it had expired, but the quiet now on is the user's: record removed
    elsewhere, // it belongs to another desktop than this session's: kept for it
    failed,    // it had expired, but the switch could not be turned off: kept
};

class QuietPeriods {
public:
    // `quietSwitch` may be null (a desktop without one). `callerStays` tells that the
    // caller runs on after turning quiet on (the tray application, not a command), so
    // that a switch which ends with its caller may be used.
    QuietPeriods(platform::QuietSwitch* quietSwitch, const platform::FileAccess& files,
                 const platform::Clock& clock, std::string applicationData,
                 bool callerStays = false);

    QuietStatus status();
    // Quiet on; with a duration, until now + duration (a period of Pelmora's own).
    platform::Result<void, QuietError> turnOn(std::optional<std::chrono::seconds> duration);
    platform::Result<void, QuietError> turnOff();
    // Ends Pelmora's expired period, as described at the top.
    QuietExpiry endIfExpired();
    // The period written down, if any (a damaged file counts as none).
    std::optional<QuietRecord> period() const;

private:
    platform::Result<void, QuietError> writeRecord(const std::optional<QuietRecord>& record);
    std::optional<bool> usableQuiet();

    platform::QuietSwitch* switch_;
    const platform::FileAccess& files_;
    const platform::Clock& clock_;
    std::string applicationData_;
    bool callerStays_;
};

} // namespace pelmora
