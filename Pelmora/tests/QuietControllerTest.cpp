// SPDX-License-Identifier: GPL-3.0-or-later
// The tray's quiet control over a switch in memory, a manual clock and the real file
// system: it ends a period on time, ends at its start one that expired while Pelmora was
// gone, and follows changes made elsewhere.
#include "Pelmora/QuietController.h"
#include "notification-core/ArchiveRecords.h"
#include "notification-core/QuietPeriod.h"

#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"
#include "testsupport/fakes/FakeQuietSwitch.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;

// Checks a quiet controller by driving it, or the fake switch beneath it, and then moving a manual
// clock. The fixture owns the switch, the clock and the directory, while controllers are locals of
// the test bodies. A test can therefore drop one controller and build another that meets whatever
// the first left behind. Results are read back from the switch, the controller's texts and the
// file system. The last test works without the fixture and passes a null switch.
class QuietControl : public ::testing::Test {
protected:
    // The same ManualTime fills both time arguments, so a single advance() moves everything the
    // controller sees of time.
    std::unique_ptr<pelmora::QuietController> controller() {
        return std::make_unique<pelmora::QuietController>(quietSwitch, files, time, time,
                                                          dir.str());
    }
    std::int64_t nowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(time.now().time_since_epoch())
            .count();
    }

    testsupport::TempDir dir{"quiet-control"};
    platform::LinuxFileAccess files;
    testsupport::ManualTime time;
    std::shared_ptr<testsupport::FakeQuietSwitch> quietSwitch =
        std::make_shared<testsupport::FakeQuietSwitch>();
};

TEST_F(QuietControl, AnHourFromTheTrayEndsOnTime) {
    auto quiet = controller();
    ASSERT_TRUE(quiet->available());
    EXPECT_EQ(quiet->summary(), QStringLiteral("勿扰：关（GNOME）"));
    EXPECT_EQ(quiet->actionText(), QStringLiteral("勿扰 1 小时"));
    // The spy is attached after construction, so signals from startup are not counted.
    QSignalSpy changed(quiet.get(), &pelmora::QuietController::changed);
    quiet->toggle();
    EXPECT_TRUE(quietSwitch->on);
    EXPECT_TRUE(quiet->quiet());
    EXPECT_EQ(quiet->actionText(), QStringLiteral("结束勿扰"));
    // Only the two ends of the text are checked; what stands between them is left open.
    EXPECT_TRUE(quiet->summary().startsWith(QStringLiteral("勿扰：开（GNOME），")))
        << quiet->summary().toStdString();
    EXPECT_TRUE(quiet->summary().endsWith(QStringLiteral(" 结束")));
    // Drops the signals caused by toggle(), so the counts below belong to the end of the period
    // alone.
    changed.clear();

    // One second short of the hour nothing may happen; the 1 s step below reaches exactly 60
    // minutes and must end the period.
    time.advance(59min + 59s);
    EXPECT_TRUE(quietSwitch->on);
    EXPECT_TRUE(changed.isEmpty());
    time.advance(1s);
    EXPECT_FALSE(quietSwitch->on);
    EXPECT_FALSE(quiet->quiet());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(std::filesystem::exists(pelmora::quietFilePath(dir.str())));
}

TEST_F(QuietControl, AtItsStartEndsAPeriodThatExpiredWhileItWasGone) {
    {
        auto before = controller();
        before->turnOn(30);
        ASSERT_TRUE(quietSwitch->on);
    } // the tray application is gone before the end
    time.advance(2h);
    // The clock stands still after this line, so the ending has to happen during construction. The
    // period was 30 minutes and 2 hours have passed.
    auto quiet = controller();
    EXPECT_FALSE(quietSwitch->on);
    EXPECT_FALSE(quiet->quiet());
}

TEST_F(QuietControl, FollowsChangesMadeElsewhereAndSaysWhatFailed) {
    auto quiet = controller();
    // Set on the fake directly, so the controller is not told and has to notice within the 60 s
    // below.
    quietSwitch->on = true; // the desktop's own settings
    time.advance(60s);
    EXPECT_TRUE(quiet->quiet());
    // No end time appears in the text, because this period was not started with one through the
    // controller.
    EXPECT_EQ(quiet->summary(), QStringLiteral("勿扰：开（GNOME）"));

    // Quiet is on, so toggle() tries to switch it off. The refusal must leave quiet() true, and
    // the later toggle that succeeds must also clear the message.
    quietSwitch->refusesWrites = true;
    quiet->toggle();
    EXPECT_TRUE(quiet->quiet());
    EXPECT_EQ(quiet->message(), QStringLiteral("桌面拒绝了对勿扰开关的更改。"));
    quietSwitch->refusesWrites = false;
    quiet->toggle();
    EXPECT_FALSE(quiet->quiet());
    EXPECT_TRUE(quiet->message().isEmpty());
}

// What arrived while quiet was on, counted from the archive once it ends; nothing on
// Plasma, which shows its own.
TEST_F(QuietControl, SaysWhatArrivedWhileQuietOnceItEnds) {
    for (const char* desktop : {"GNOME", "KDE Plasma"}) {
        quietSwitch->name = desktop;
        quietSwitch->endsWithCaller = false;
        // Declared before the controller, whose record source refers to it, so it is destroyed
        // after the controller. Each desktop starts with an empty list.
        std::vector<pelmora::RecordRef> records;
        const auto add = [&](const std::string& app, pelmora::Timestamp at, bool interaction) {
            records.push_back(std::make_shared<const pelmora::IndexedRecord>(
                pelmora::NotificationRecord("x", 0, "org.example." + app, app, {}, {},
                                            interaction
                                                ? pelmora::NotificationRecord::Kind::interacted(1)
                                                : pelmora::NotificationRecord::Kind::delivered(),
                                            at, at)));
        };
        auto quiet = controller();
        // Each call copies the list as it is then, so records added after this line are seen too.
        quiet->setRecordSource([&] { return records; });
        add("Mail", time.now() - 1min, false); // before the period
        quiet->turnOn(30);
        // These records are dated ahead of the clock, which passes them during the 30 minute step.
        // Five records are added in all; leaving out the early one and the interaction gives Mail
        // 2 and Chat 1, so 3.
        add("Mail", time.now() + 1min, false);
        add("Mail", time.now() + 2min, false);
        add("Chat", time.now() + 3min, false);
        add("Chat", time.now() + 4min, true); // an interaction is no delivery
        EXPECT_TRUE(quiet->missedSummary().isEmpty());
        time.advance(30min);
        EXPECT_FALSE(quiet->quiet());
        EXPECT_EQ(quiet->missedSummary(), std::string_view(desktop) == "GNOME"
                                              ? QStringLiteral("勿扰期间收到 3 条：Mail 2、Chat 1")
                                              : QString())
            << desktop;
        // Starting another period must discard the summary of the last one.
        quiet->turnOn(0);
        EXPECT_TRUE(quiet->missedSummary().isEmpty());
        quiet->turnOff();
    }
}

TEST(QuietControlWithoutASwitch, OffersNothing) {
    testsupport::TempDir dir("quiet-none");
    platform::LinuxFileAccess files;
    testsupport::ManualTime time;
    pelmora::QuietController quiet(nullptr, files, time, time, dir.str());
    EXPECT_FALSE(quiet.available());
    EXPECT_TRUE(quiet.summary().isEmpty());
    // With no switch to change, a toggle must still return normally and leave an explanation in
    // message().
    quiet.toggle();
    EXPECT_EQ(quiet.message(), QStringLiteral("此桌面没有可用的勿扰开关。"));
}

} // namespace
