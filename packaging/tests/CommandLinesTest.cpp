// SPDX-License-Identifier: GPL-3.0-or-later
// The command lines of the four programs, run as the real binaries with no display and
// no reachable session bus: a refused argument is named in one Chinese line before the
// usage, with status 2, before any window or bus connection could be made (either would
// end the program otherwise: the xcb plugin aborts, the recorder exits 1).

#include "testsupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

struct Program {
    const char* name;
    const char* path;
};

const Program pelmora{"pelmora", PELMORA_PROGRAM};
const Program sorvane{"sorvane", SORVANE_PROGRAM};
const Program vantrel{"vantrel", VANTREL_PROGRAM};
const Program recorder{"pelmora-recorder", RECORDER_PROGRAM};

testsupport::ProgramOutput run(const Program& program, const std::vector<std::string>& arguments) {
    return testsupport::runProgram(
        program.path, arguments, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", "LANG=C.UTF-8"});
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

struct Refusal {
    const char* name;
    Program program;
    std::vector<std::string> arguments;
    std::string line; // after "<program>："
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class RefusedArguments : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedArguments, AreNamedInOneLineBeforeTheUsage) {
    const Refusal& c = GetParam();
    const auto o = run(c.program, c.arguments);
    EXPECT_EQ(o.exitStatus, 2) << "signal " << o.signal << "\n" << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(firstLine(o.err), std::string(c.program.name) + "：" + c.line) << o.err;
    const std::string rest = o.err.substr(std::min(o.err.size(), o.err.find('\n') + 1));
    EXPECT_TRUE(rest.starts_with("用法：")) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, RefusedArguments,
    ::testing::Values(
        Refusal{"pelmoraUnknownOptionWithAWord", pelmora, {"--loud", "on"}, "未知选项“--loud”。"},
        Refusal{"pelmoraWord", pelmora, {"archive"}, "多余的参数“archive”。"},
        Refusal{"pelmoraFlagWithValue", pelmora, {"--dump-json=1"}, "选项“--dump-json”不接受值。"},
        Refusal{"pelmoraQtOptionWithoutValue", pelmora, {"-platform"}, "选项“-platform”缺少值。"},
        Refusal{"pelmoraUnknownBesideQtOptions",
                pelmora,
                {"-platform", "xcb", "--verbose"},
                "未知选项“--verbose”。"},
        Refusal{"pelmoraControlCharactersShownEscaped",
                pelmora,
                {"--\x1b[2J"},
                "未知选项“--\\x1B[2J”。"},
        Refusal{"pelmoraSettingsUnknownWord",
                pelmora,
                {"--system-notifications", "toggle", "A"},
                "未知命令“toggle”。"},
        Refusal{"pelmoraSettingsWithoutName",
                pelmora,
                {"--system-notifications", "off"},
                "缺少应用名称。"},
        Refusal{"sorvaneUnknownCommand", sorvane, {"frobnicate"}, "未知命令“frobnicate”。"},
        Refusal{"sorvaneUnknownOption", sorvane, {"--verbose"}, "未知选项“--verbose”。"},
        Refusal{"sorvaneBadRule",
                sorvane,
                {"preview", "--by", "size"},
                "选项“--by”的值“size”无效：应为 kind 或 month。"},
        Refusal{"sorvaneMissingValue", sorvane, {"apply", "--only"}, "选项“--only”缺少值。"},
        Refusal{"sorvaneOptionOfAnotherCommand",
                sorvane,
                {"history", "--include-folders"},
                "未知选项“--include-folders”。"},
        Refusal{"sorvaneWatchHasNoJson", sorvane, {"watch", "--json"}, "未知选项“--json”。"},
        Refusal{"sorvaneWatchTwoFolders", sorvane, {"watch", "a", "b"}, "多余的参数“b”。"},
        Refusal{"sorvaneWatchBadRule",
                sorvane,
                {"watch", "--by", "day"},
                "选项“--by”的值“day”无效：应为 kind 或 month。"},
        Refusal{"sorvaneNotABatch", sorvane, {"undo", "../x"}, "“../x”不是批次 ID。"},
        Refusal{
            "vantrelUnknownOption", vantrel, {"--no-such-option"}, "未知选项“--no-such-option”。"},
        Refusal{"vantrelWord", vantrel, {"--snapshot", "now"}, "多余的参数“now”。"},
        Refusal{"vantrelBadInterval",
                vantrel,
                {"--snapshot", "--interval", "soon"},
                "选项“--interval”的值“soon”无效：应为大于 0 且不超过 3600 的秒数。"},
        Refusal{"vantrelJsonWithoutSnapshot",
                vantrel,
                {"--json"},
                "“--interval”“--json”和“--by-app”只用于“--snapshot”。"},
        Refusal{"vantrelByAppWithoutSnapshot",
                vantrel,
                {"--by-app"},
                "“--interval”“--json”和“--by-app”只用于“--snapshot”。"},
        Refusal{"vantrelByAppWithValue",
                vantrel,
                {"--snapshot", "--by-app=yes"},
                "选项“--by-app”不接受值。"},
        Refusal{"recorderZeroDays",
                recorder,
                {"--retention-days=0"},
                "选项“--retention-days”的值“0”无效：应为至少 1 的整数天数。"},
        Refusal{"recorderBadFd",
                recorder,
                {"--ready-fd", "x"},
                "选项“--ready-fd”的值“x”无效：应为文件描述符的编号。"},
        Refusal{"recorderUnknownOption", recorder, {"--quiet"}, "未知选项“--quiet”。"},
        Refusal{"recorderWord", recorder, {"start"}, "多余的参数“start”。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Help and the version need neither a display nor a bus; the help is in Chinese and
// keeps the option names.
TEST(ProgramHelp, IsChineseAndNamesTheOptions) {
    const std::vector<std::pair<Program, std::vector<std::string>>> programs = {
        {pelmora, {"--dump-json", "--system-notifications", "--ui-smoke-test"}},
        {sorvane, {"preview", "watch", "--include-folders", "--only"}},
        {vantrel, {"--snapshot", "--interval", "--json", "--by-app"}},
        {recorder, {"--retention-days=N", "--ready-fd=FD"}},
    };
    for (const auto& [program, options] : programs) {
        SCOPED_TRACE(program.name);
        for (const char* help : {"--help", "-h"}) {
            const auto o = run(program, {help});
            EXPECT_EQ(o.exitStatus, 0) << o.err;
            EXPECT_TRUE(o.out.starts_with("用法：")) << o.out;
            EXPECT_NE(o.out.find("--version"), std::string::npos);
            for (const auto& option : options)
                EXPECT_NE(o.out.find(option), std::string::npos) << option;
            std::string lower = o.out;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            EXPECT_EQ(lower.find("usage"), std::string::npos) << o.out;
            EXPECT_EQ(o.err, "");
        }
        const auto version = run(program, {"--version"});
        EXPECT_EQ(version.exitStatus, 0);
        EXPECT_TRUE(version.out.starts_with(std::string(program.name) + " ")) << version.out;
    }
}

} // namespace
