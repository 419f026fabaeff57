// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/QuietPeriod.h"

#include "notification-core/HistoryStore.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <boost/json.hpp>

#include <cerrno>

namespace pelmora {

namespace {

// A record is a few dozen bytes; anything much larger is not one.
constexpr std::size_t maxRecordBytes = 4096;

} // namespace

// Switches the desktop's quiet on and off and keeps the end of a timed period in a small JSON
// file. turnOn() writes the record before it touches the switch, turnOff() removes it only after
// the switch reads off, and endIfExpired() compares it with the clock and settles an expired one.
// Reading goes through period(), which turns every failure into "no record"; writing and removing
// go through writeRecord(), whose result is ignored where the switch has already settled the
// outcome.
std::string encodeQuietRecord(const QuietRecord& record) {
    boost::json::object o;
    o["until"] = record.until;
    o["desktop"] = record.desktop;
    o["wasQuiet"] = record.wasQuiet;
    return platform::json::write(o) + "\n";
}

Decoded<QuietRecord> decodeQuietRecord(std::string_view text) {
    boost::json::error_code ec;
    // A parse failure is reported through `ec`, so `value` is used only after that check.
    const auto value = platform::json::parseExact(text, ec);
    if (ec)
        return DecodingError{DecodingError::Kind::DataCorrupted, ec.message()};
    const auto object = decoding::asObject(value, "quiet period");
    if (!object)
        return object.error();
    auto until = decoding::int64(**object, "until");
    auto desktop = decoding::string(**object, "desktop");
    auto wasQuiet = decoding::boolean(**object, "wasQuiet");
    if (!until)
        return until.error();
    if (!desktop)
        return desktop.error();
    if (!wasQuiet)
        return wasQuiet.error();
    // Reached only when all three members decoded, so a record is never partly filled with
    // defaults.
    return QuietRecord{*until, *desktop, *wasQuiet};
}

std::string quietFilePath(const std::string& applicationData) {
    return HistoryStore::storeFolder(applicationData) + "/quiet.json";
}

std::string description(QuietError error) {
    switch (error) {
    case QuietError::notAvailable:
        return "此桌面没有可用的勿扰开关。";
    case QuietError::unreadable:
        return "无法读取桌面的勿扰开关。";
    case QuietError::refused:
        return "桌面拒绝了对勿扰开关的更改。";
    case QuietError::notReadBack:
        return "勿扰开关未生效：桌面读回的状态与设定不符。";
    case QuietError::heldByCaller:
        return "此桌面的勿扰只在开启它的程序运行期间有效，请在 Pelmora 的托盘菜单中开启。";
    case QuietError::recordFailed:
        return "无法记下勿扰的结束时间，勿扰开关未改动。";
    }
    return {};
}

QuietPeriods::QuietPeriods(platform::QuietSwitch* quietSwitch, const platform::FileAccess& files,
                           const platform::Clock& clock, std::string applicationData,
                           bool callerStays)
    : switch_(quietSwitch), files_(files), clock_(clock),
      applicationData_(std::move(applicationData)), callerStays_(callerStays) {}

std::optional<QuietRecord> QuietPeriods::period() const {
    const auto contents = files_.readFile(quietFilePath(applicationData_), maxRecordBytes);
    // A missing file and a failed read look alike to callers: both mean no period.
    if (contents.error != 0)
        return std::nullopt;
    auto record = decodeQuietRecord(contents.bytes);
    if (!record)
        return std::nullopt;
    return *record;
}

platform::Result<void, QuietError>
QuietPeriods::writeRecord(const std::optional<QuietRecord>& record) {
    const std::string path = quietFilePath(applicationData_);
    if (!record) {
        const int error = files_.removeFile(path);
        // A file that is already gone counts as removed, so clearing works whether or not a period
        // was written down.
        if (error != 0 && error != ENOENT)
            return QuietError::recordFailed;
        return {};
    }
    // The folder is created first because the file goes inside it; if that fails, no write is
    // attempted.
    if (files_.createFolders(HistoryStore::storeFolder(applicationData_)) != 0 ||
        files_.writeFileAtomically(path, encodeQuietRecord(*record)) != 0)
        return QuietError::recordFailed;
    return {};
}

// Empty stands for no switch, an unusable one, or one whose state could not be read;
// endIfExpired() treats them all as a failure to be tried again.
std::optional<bool> QuietPeriods::usableQuiet() {
    if (switch_ == nullptr || !switch_->usable())
        return std::nullopt;
    return switch_->quiet();
}

QuietStatus QuietPeriods::status() {
    QuietStatus status;
    if (switch_ == nullptr || !switch_->usable())
        return status;
    status.available = true;
    status.desktop = std::string(switch_->desktop());
    status.quiet = switch_->quiet();
    // A record made on another desktop is left out of the status, since its end does not concern
    // this switch.
    if (auto record = period(); record && record->desktop == status.desktop)
        status.period = std::move(record);
    return status;
}

platform::Result<void, QuietError>
QuietPeriods::turnOn(std::optional<std::chrono::seconds> duration) {
    if (switch_ == nullptr || !switch_->usable())
        return QuietError::notAvailable;
    // Tested before anything is written or switched, so this refusal leaves both the record and
    // the desktop as they were.
    if (!callerStays_ && !switch_->outlivesCaller())
        return QuietError::heldByCaller;
    const auto before = switch_->quiet();
    if (!before)
        return QuietError::unreadable;
    // Kept so that undo() can put the earlier period back if the switch does not turn on.
    const auto earlier = period();
    std::optional<QuietRecord> record;
    if (duration) {
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch());
        // A period of Pelmora's still running made the switch read "quiet": the user's
        // quiet from before that period is what counts.
        const bool ours = earlier && earlier->desktop == switch_->desktop();
        // With now at 1000 and a duration of 600, `until` is 1600. If an earlier period on this
        // desktop holds wasQuiet false, false is carried over although the switch now reads quiet;
        // taking the reading instead would make endIfExpired() leave the quiet on for good.
        record = QuietRecord{(now + *duration).count(), std::string(switch_->desktop()),
                             ours ? earlier->wasQuiet : *before};
        // Written down first: a crash right after turning the switch on still leaves its end.
        if (auto written = writeRecord(record); !written)
            return written;
    }
    const auto undo = [&](QuietError error) -> platform::Result<void, QuietError> {
        // The record stays whenever the switch may be on, so that its end still comes.
        if (record && switch_->quiet() == false)
            (void)writeRecord(earlier);
        return error;
    };
    if (!switch_->setQuiet(true))
        return undo(QuietError::refused);
    // An empty reading differs from true as well, so an unreadable switch also ends here.
    if (switch_->quiet() != true)
        return undo(QuietError::notReadBack);
    if (!duration) {
        // Quiet without an end: an earlier period's end no longer applies.
        (void)writeRecord(std::nullopt);
    }
    return {};
}

platform::Result<void, QuietError> QuietPeriods::turnOff() {
    if (switch_ == nullptr || !switch_->usable())
        return QuietError::notAvailable;
    // On each failing path below the record is kept, so a timed period whose quiet could not be
    // turned off still has its end.
    if (!switch_->setQuiet(false))
        return QuietError::refused;
    const auto after = switch_->quiet();
    if (!after)
        return QuietError::unreadable;
    if (*after)
        return QuietError::notReadBack;
    (void)writeRecord(std::nullopt);
    return {};
}

QuietExpiry QuietPeriods::endIfExpired() {
    const std::string path = quietFilePath(applicationData_);
    const auto record = period();
    if (!record) {
        // A file that holds no record ends nothing; it goes so that it is not read again.
        if (files_.exists(path))
            (void)writeRecord(std::nullopt);
        return QuietExpiry::none;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
    // The end second itself counts as expired: with `until` at 1600, 1599 is still running and
    // 1600 is not.
    if (now < record->until)
        return QuietExpiry::running;
    if (switch_ == nullptr || switch_->desktop() != record->desktop)
        return QuietExpiry::elsewhere;
    // Quiet was on before the period, so the switch is not touched and only the record goes.
    if (record->wasQuiet) {
        (void)writeRecord(std::nullopt);
        return QuietExpiry::leftAlone;
    }
    const auto quiet = usableQuiet();
    if (!quiet)
        return QuietExpiry::failed;
    // Already off, so there is nothing to switch; removing the record keeps it from acting on
    // quiet turned on later.
    if (!*quiet) {
        (void)writeRecord(std::nullopt);
        return QuietExpiry::leftAlone;
    }
    // A refused write or a reading other than off keeps the record, so the next call tries again.
    if (!switch_->setQuiet(false) || switch_->quiet() != false)
        return QuietExpiry::failed;
    (void)writeRecord(std::nullopt);
    return QuietExpiry::ended;
}

} // namespace pelmora
