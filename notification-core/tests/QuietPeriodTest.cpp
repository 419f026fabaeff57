// SPDX-License-Identifier: GPL-3.0-or-later
// Quiet periods over a switch in memory and the real file system in a temporary folder:
// the end is on the disk before the switch turns on, and an expired period ends only
// when it is Pelmora's own.
#include "notification-core/QuietPeriod.h"

#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"
#include "testsupport/fakes/FakeQuietSwitch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using pelmora::QuietError;
using pelmora::QuietExpiry;
using pelmora::QuietRecord;

// The clock, the switch and the folder belong to the fixture, not to the object under test. A test
// can therefore change the switch or advance the time after periods() has built its object, and
// can build a second object over the same state. Between two such objects only the record file and
// the switch carry anything over.
class QuietPeriods : public ::testing::Test {
protected:
    pelmora::QuietPeriods periods(bool callerStays = false) {
        return pelmora::QuietPeriods(&quietSwitch, files, time, dir.str(), callerStays);
    }
    std::string recordPath() const { return pelmora::quietFilePath(dir.str()); }
    // Whole seconds since the epoch, the unit in which a QuietRecord keeps its end, so expected
    // records can be built by adding to it.
    std::int64_t nowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(time.now().time_since_epoch())
            .count();
    }

    testsupport::TempDir dir{"quiet-periods"};
    platform::LinuxFileAccess files;
    testsupport::ManualTime time;
    testsupport::FakeQuietSwitch quietSwitch;
};

TEST_F(QuietPeriods, TheEndIsOnTheDiskBeforeTheSwitchTurnsOnAndComesOnTime) {
    auto quiet = periods();
    std::optional<QuietRecord> onDiskAtWrite;
    // The callback runs inside the switch's write and reads the record at that moment. Were the
    // record saved only after the switch, this would hold no record and the comparison below would
    // fail.
    quietSwitch.onWrite = [&](bool) { onDiskAtWrite = quiet.period(); };
    ASSERT_TRUE(quiet.turnOn(30min).ok());
    // 30 minutes are 1800 seconds; the last value is false because the switch was off before the
    // period began.
    const QuietRecord expected{nowSeconds() + 1800, "GNOME", false};
    EXPECT_EQ(onDiskAtWrite, expected);
    EXPECT_TRUE(quietSwitch.on);
    EXPECT_EQ(quiet.status().period, expected);

    // At 1799 seconds the period still runs, and at exactly 1800 it ends: the end itself already
    // counts as expired.
    time.advance(29min + 59s);
    EXPECT_EQ(quiet.endIfExpired(), QuietExpiry::running);
    EXPECT_TRUE(quietSwitch.on);
    time.advance(1s);
    EXPECT_EQ(quiet.endIfExpired(), QuietExpiry::ended);
    EXPECT_FALSE(quietSwitch.on);
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
    // Ending removed the record, so a second check finds no period at all and does not report
    // another end.
    EXPECT_EQ(quiet.endIfExpired(), QuietExpiry::none);
}

// What the switch and the record look like when the period's end comes.
struct ExpiryCase {
    const char* name;
    bool quietBefore;       // the user's quiet, on before the period began
    bool offByHand;         // the user turned it off during the period
    bool writeFails;        // the switch refuses to turn off
    const char* newDesktop; // the session is on another desktop by then; null: the same
    QuietExpiry expected;
    bool quietAfter;
    // True in the two rows where the period is not finished: the switch refused, or the session is
    // on another desktop. In the other rows the record goes, even when the switch is left alone.
    bool recordKept;
};

class QuietExpiryCases : public QuietPeriods, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(QuietExpiryCases, OnlyPelmorasOwnPeriodIsEnded) {
    const auto& c = GetParam();
    // Must be set before turnOn, which notes in the record whether quiet was already on.
    quietSwitch.on = c.quietBefore;
    auto quiet = periods();
    ASSERT_TRUE(quiet.turnOn(1h).ok());
    if (c.offByHand)
        quietSwitch.on = false;
    // Set only now, because a switch that refuses writes would already make turnOn fail.
    quietSwitch.refusesWrites = c.writeFails;
    // The record was made under the fake's first name, so from here on it names a different
    // desktop than the switch does.
    if (c.newDesktop != nullptr)
        quietSwitch.name = c.newDesktop;
    time.advance(2h);
    EXPECT_EQ(quiet.endIfExpired(), c.expected);
    EXPECT_EQ(quietSwitch.on, c.quietAfter);
    EXPECT_EQ(std::filesystem::exists(recordPath()), c.recordKept);
}

// In UsersQuietFromBefore the switch is on before turnOn, so the expired period leaves it on and
// only the record is removed. In AnotherDesktop the switch also stays on, but there the record
// stays with it.
INSTANTIATE_TEST_SUITE_P(AtTheEnd, QuietExpiryCases,
                         ::testing::Values(ExpiryCase{"Ours", false, false, false, nullptr,
                                                      QuietExpiry::ended, false, false},
                                           ExpiryCase{"UsersQuietFromBefore", true, false, false,
                                                      nullptr, QuietExpiry::leftAlone, true, false},
                                           ExpiryCase{"EndedByHand", false, true, false, nullptr,
                                                      QuietExpiry::leftAlone, false, false},
                                           ExpiryCase{"SwitchRefuses", false, false, true, nullptr,
                                                      QuietExpiry::failed, true, true},
                                           ExpiryCase{"AnotherDesktop", false, false, false, "XFCE",
                                                      QuietExpiry::elsewhere, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuietPeriods, AFailedOrLostWriteLeavesNoEndBehind) {
    auto quiet = periods();
    quietSwitch.refusesWrites = true;
    // The end is saved before the switch is written, so a refused write has to take the record
    // away again.
    EXPECT_EQ(quiet.turnOn(1h).error(), QuietError::refused);
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
    quietSwitch.refusesWrites = false;
    // The write seems to succeed but the switch does not change; only reading the state back
    // reveals it.
    quietSwitch.losesWrites = true;
    EXPECT_EQ(quiet.turnOn(1h).error(), QuietError::notReadBack);
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
    EXPECT_FALSE(quietSwitch.on);

    quietSwitch.losesWrites = false;
    quietSwitch.on = true;
    quietSwitch.losesWrites = true;
    EXPECT_EQ(quiet.turnOff().error(), QuietError::notReadBack);
    // Lost writes are still set here, so an unreadable state is reported ahead of notReadBack;
    // below, an unusable switch is reported ahead of both.
    quietSwitch.unreadable = true;
    EXPECT_EQ(quiet.turnOn(1h).error(), QuietError::unreadable);
    quietSwitch.isUsable = false;
    EXPECT_EQ(quiet.turnOn(1h).error(), QuietError::notAvailable);
    EXPECT_FALSE(quiet.status().available);
}

TEST_F(QuietPeriods, ALaterChoiceReplacesTheEarlierPeriod) {
    quietSwitch.on = true; // the user's own quiet
    auto quiet = periods();
    ASSERT_TRUE(quiet.turnOn(1h).ok());
    time.advance(10min);
    // Extended while it runs: the quiet from before the first period is still the user's.
    ASSERT_TRUE(quiet.turnOn(2h).ok());
    // The new end counts from the moment of the second call, 10 minutes in, and is not added to
    // the first end.
    EXPECT_EQ(quiet.period(), (QuietRecord{nowSeconds() + 7200, "GNOME", true}));
    // Quiet without an end: no period to end any more.
    ASSERT_TRUE(quiet.turnOn(std::nullopt).ok());
    EXPECT_EQ(quiet.period(), std::nullopt);

    ASSERT_TRUE(quiet.turnOn(1h).ok());
    ASSERT_TRUE(quiet.turnOff().ok());
    EXPECT_FALSE(quietSwitch.on);
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
}

TEST_F(QuietPeriods, ASwitchThatEndsWithItsCallerIsLeftToTheTray) {
    quietSwitch.endsWithCaller = true;
    EXPECT_EQ(periods().turnOn(1h).error(), QuietError::heldByCaller);
    // The refusal comes before any write, so the switch has not been touched even briefly.
    EXPECT_TRUE(quietSwitch.writes.empty());
    EXPECT_TRUE(periods(/*callerStays=*/true).turnOn(1h).ok());
    EXPECT_TRUE(quietSwitch.on);
}

TEST_F(QuietPeriods, WithoutAPlaceForTheEndTheSwitchIsNotTouched) {
    // A file where Pelmora's folder should be.
    std::ofstream(dir.path() / "Pelmora") << "x";
    // The record lies inside that folder, so it cannot be saved. As saving comes first, the
    // failure stops turnOn before it reaches the switch.
    EXPECT_EQ(periods().turnOn(1h).error(), QuietError::recordFailed);
    EXPECT_TRUE(quietSwitch.writes.empty());
}

TEST_F(QuietPeriods, ADamagedRecordEndsNothingAndGoes) {
    // In turn: an empty file, cut-off JSON, an end that is not a whole number, a missing wasQuiet,
    // and an array in place of an object.
    for (const char* text : {"", "{", "{\"until\":1.5,\"desktop\":\"GNOME\",\"wasQuiet\":false}",
                             "{\"until\":1,\"desktop\":\"GNOME\"}", "[]"}) {
        dir.write("Pelmora/quiet.json", text);
        // Set anew for each text, so that a damaged record which did end something would show as
        // the switch going off.
        quietSwitch.on = true;
        EXPECT_EQ(periods().endIfExpired(), QuietExpiry::none) << text;
        EXPECT_TRUE(quietSwitch.on) << text;
        EXPECT_FALSE(std::filesystem::exists(recordPath())) << text;
    }
    const QuietRecord record{1'700'000'000, "KDE Plasma", true};
    EXPECT_EQ(pelmora::decodeQuietRecord(pelmora::encodeQuietRecord(record)).value(), record);
}

} // namespace
