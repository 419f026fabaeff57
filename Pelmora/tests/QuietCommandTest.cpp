// SPDX-License-Identifier: GPL-3.0-or-later
// "pelmora --quiet", run as the real program against GNOME's schemas and dconf on a
// private session bus, in the private home the test main gives this process; every
// state is read back with an independent `gsettings get`. The recorder, started after
// Pelmora has gone, ends an expired period that Pelmora began, and only that.

#include "Pelmora/QuietCommand.h"
#include "notification-core/QuietPeriod.h"
#include "platform/UserFolders.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/RequirePrograms.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Resolves the path in the test's own process. It matches the file Pelmora and the recorder use
// only while those children see the same private home.
std::string recordPath() {
    return pelmora::quietFilePath(platform::applicationDataFolder());
}

// A missing file and text that can't be decoded both give nullopt, so ASSERT_TRUE on the result
// covers both. Checks that the record is gone look for the file itself, since nullopt could also
// mean a damaged one.
std::optional<pelmora::QuietRecord> record() {
    std::ifstream in(recordPath());
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto decoded = pelmora::decodeQuietRecord(text.str());
    return decoded ? std::optional(*decoded) : std::nullopt;
}

class GnomeQuiet : public ::testing::Test {
protected:
    // Missing programs or schemas skip the test, while a bus that fails to start fails it. Either
    // way GoogleTest doesn't run the test body, so the bodies may use the bus unchecked.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/share/glib-2.0/schemas/"
                                     "org.gnome.desktop.notifications.gschema.xml"))
            GTEST_SKIP() << "GNOME's notification schemas are not installed";
        if (const auto missing = testsupport::requirePrograms({"dbus-daemon", "gsettings"}))
            GTEST_SKIP() << *missing;
        bus = std::make_unique<testsupport::PrivateBus>();
        ASSERT_FALSE(bus->address.isEmpty()) << "dbus-daemon did not start";
    }
    // Every child gets the same three variables: the private bus, GNOME as the desktop to switch,
    // and GIO's local file access in place of a GVfs service. The recorder is started differently
    // and must repeat them.
    testsupport::ProgramOutput run(const std::string& program,
                                   const std::vector<std::string>& arguments) const {
        return testsupport::runProgram(
            program, arguments, {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "GIO_USE_VFS"},
            {bus->environment(), "XDG_CURRENT_DESKTOP=GNOME", "GIO_USE_VFS=local"});
    }
    testsupport::ProgramOutput pelmora(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "--quiet");
        return run(PELMORA_BINARY, arguments);
    }
    // The text is gsettings' own output, newline included. The key is the inverse of quiet:
    // "false\n" means quiet is on.
    std::string banners() const {
        return run("/usr/bin/gsettings", {"get", "org.gnome.desktop.notifications", "show-banners"})
            .out;
    }
    void setBanners(bool on) const {
        ASSERT_EQ(run("/usr/bin/gsettings", {"set", "org.gnome.desktop.notifications",
                                             "show-banners", on ? "true" : "false"})
                      .exitStatus,
                  0);
    }

    // Held by pointer so that it can be created after the skip checks; it stays null when one of
    // them skips.
    std::unique_ptr<testsupport::PrivateBus> bus;
};

// Each call is a new process, so what status, --json and off know must come from the desktop
// setting and the record file. The steps build on each other and can't be reordered.
TEST_F(GnomeQuiet, OnForAPeriodStatusAndOffAreReadBackByGsettings) {
    auto result = pelmora({"status"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "勿扰：关（GNOME）\n");

    // Read before the command starts, so the end it computes can't be earlier than this plus 90
    // minutes. Started at second 1000, the record must end between 6400 and 6430; the 30 seconds
    // allow for a slow start.
    const auto before = std::chrono::system_clock::now();
    result = pelmora({"on", "--for", "1h30m"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("已开启勿扰（GNOME），将于 ")) << result.out;
    EXPECT_EQ(banners(), "false\n");
    const auto written = record();
    ASSERT_TRUE(written);
    const auto expected =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch() + 90min).count();
    EXPECT_GE(written->until, expected);
    EXPECT_LE(written->until, expected + 30);
    // Banners were on before the period, and the record keeps that so that ending it can tell
    // whose quiet it was.
    EXPECT_FALSE(written->wasQuiet);

    result = pelmora({"--json"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("\"quiet\": true"), std::string::npos) << result.out;
    // The test main's zone is Asia/Shanghai: the end carries its offset.
    EXPECT_NE(result.out.find("+08:00\""), std::string::npos) << result.out;

    result = pelmora({"off"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "已关闭勿扰（GNOME）。\n");
    EXPECT_EQ(banners(), "true\n");
    EXPECT_FALSE(std::filesystem::exists(recordPath()));

    // Quiet without an end leaves nothing to end.
    result = pelmora({"on"});
    EXPECT_EQ(result.out, "已开启勿扰（GNOME）。\n");
    EXPECT_EQ(banners(), "false\n");
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
}

// Pelmora began a period and is gone before its end (a crash, a log-out); the period
// expires meanwhile (its end moved into the past stands in for the waiting). The
// recorder's next start ends it, unless the quiet was the user's own.
struct RecoveryCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    bool quietByHandBefore;
    const char* bannersAfter;
};

// GnomeQuiet already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class GnomeQuietRecovery : public GnomeQuiet, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(GnomeQuietRecovery, TheRecorderEndsOnlyPelmorasExpiredPeriod) {
    const auto& c = GetParam();
    // Must come before "on", which notes whether quiet was already set. Afterwards banners are off
    // in both cases, and only the record tells them apart.
    if (c.quietByHandBefore)
        setBanners(false);
    ASSERT_EQ(pelmora({"on", "--for", "1m"}).exitStatus, 0);
    ASSERT_EQ(banners(), "false\n");
    auto expired = record();
    ASSERT_TRUE(expired);
    // One minute is the shortest period accepted. Begun at second 1000 it ends at 1060, and taking
    // off 120 gives 940, a minute in the past. The rest of the record stays as Pelmora wrote it.
    expired->until -= 120;
    // The temporary stream is closed at the end of this statement, so the whole record is on disk
    // before the recorder starts.
    std::ofstream(recordPath()) << pelmora::encodeQuietRecord(*expired);

    QProcess recorder;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address);
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    recorder.setProcessEnvironment(env);
    recorder.start(QStringLiteral(RECORDER_BINARY), {});
    ASSERT_TRUE(recorder.waitForStarted());
    bool gone = false;
    // Waits at most 100 times 100 ms, about ten seconds, and stops as soon as the record
    // disappears.
    for (int i = 0; i < 100 && !gone; ++i) {
        std::this_thread::sleep_for(100ms);
        gone = !std::filesystem::exists(recordPath());
    }
    // Stopped before the checks, so its error output is complete for the message and it no longer
    // runs while the setting is read.
    recorder.terminate();
    recorder.waitForFinished();
    EXPECT_TRUE(gone) << recorder.readAllStandardError().toStdString();
    EXPECT_EQ(banners(), c.bannersAfter);
}

INSTANTIATE_TEST_SUITE_P(AfterPelmoraIsGone, GnomeQuietRecovery,
                         ::testing::Values(RecoveryCase{"PelmorasOwn", false, "true\n"},
                                           RecoveryCase{"TheUsersOwn", true, "false\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* firstLine;
};

// Needs no bus or schemas, so these cases run where the GNOME tests are skipped.
class QuietUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(QuietUsage, IsRefusedWithStatusTwoBeforeTouchingAnything) {
    const auto& c = GetParam();
    auto arguments = c.arguments;
    arguments.insert(arguments.begin(), "--quiet");
    const auto result = testsupport::runProgram(PELMORA_BINARY, arguments);
    EXPECT_EQ(result.exitStatus, 2);
    // Only the first line is compared, so more text may follow it. Without a newline, find gives
    // npos and substr takes the whole text.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine);
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, QuietUsage,
    ::testing::Values(
        UsageCase{"UnknownCommand", {"maybe"}, "pelmora：未知命令“maybe”。"},
        UsageCase{"TwoCommands", {"on", "off"}, "pelmora：多余的参数“off”。"},
        UsageCase{"ForWithOff", {"off", "--for", "1h"}, "pelmora：“--for”只用于开启勿扰（on）。"},
        UsageCase{"ForWithoutValue", {"on", "--for"}, "pelmora：选项“--for”缺少值。"},
        UsageCase{"TooLong",
                  {"on", "--for=8d"},
                  "pelmora：选项“--for”的值“8d”无效：应为 30m、1h 或 1h30m 这样的时长，1 分钟至 "
                  "7 天。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuietDuration, ReadsUnitsFromTheLargestDownWithinAWeek) {
    // Here -1 stands for a refused text; it can't be mistaken for a result, as the shortest period
    // is 60 seconds. "1h30m" is 3600 + 1800 = 5400, while "7d1m" is 604860, just over the week's
    // 604800.
    const std::pair<const char*, long long> cases[] = {
        {"30m", 1800}, {"1h", 3600}, {"1h30m", 5400}, {"2d", 172800}, {"7d", 604800}, {"1m", 60},
        {"0m", -1},    {"7d1m", -1}, {"90", -1},      {"30m1h", -1},  {"1h1h", -1},   {"h", -1},
        {"1H", -1},    {"-1m", -1},  {"", -1},        {"1h ", -1},    {"999999m", -1}};
    for (const auto& [text, seconds] : cases) {
        const auto parsed = pelmora::QuietCommand::duration(text);
        EXPECT_EQ(parsed ? parsed->count() : -1, seconds) << text;
    }
}

// The JSON keeps all its keys, with null for what isn't known, and the message goes to the error
// stream, so standard output can still be parsed when the command fails.
TEST(QuietWithoutADesktopSwitch, SaysSoAndFails) {
    const auto result = testsupport::runProgram(PELMORA_BINARY, {"--quiet", "--json"},
                                                {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP"},
                                                {"XDG_CURRENT_DESKTOP=Unknown"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "此桌面没有可用的勿扰开关。\n");
    EXPECT_EQ(result.out, "{\n  \"available\": false,\n  \"desktop\": null,\n  \"quiet\": null,\n"
                          "  \"until\": null\n}\n");
}

} // namespace
