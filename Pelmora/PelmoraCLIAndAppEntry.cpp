// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/PelmoraCLIAndAppEntry.h"

#include "Pelmora/PelmoraAppDelegate.h"
#include "Pelmora/QuietCommand.h"
#include "Pelmora/SystemNotificationsCommand.h"
#include "notification-core/RecordJson.h"
#include "packaging/ProgramIdentity.h"
#include "pelmora-recorder/EarlierStreams.h"
#include "platform/NotificationSettingsStore.h"
#include "platform/QuietSwitch.h"
#include "platform/ShownText.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxFileAccess.h"

#include <cerrno>
#include <cstring>

namespace pelmora {

namespace {

// 0, or the errno of the write or flush that failed. The text mostly stays in the stream's
// buffer until the flush, so a full disk or a closed descriptor shows up only there.
int writeAll(std::FILE* stream, const std::string& text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0)
        return 0;
    return errno != 0 ? errno : EIO;
}

} // namespace

std::string PelmoraCLIAndAppEntry::helpText() {
    return "用法：pelmora [--ui-smoke-test] [Qt 的窗口参数]\n"
           "      pelmora --dump-json\n"
           "      pelmora --system-notifications [--json]\n"
           "      pelmora --system-notifications on|off 应用名称\n"
           "      pelmora --quiet [on [--for 30m|1h]|off|status] [--json]\n"
           "      pelmora --help | --version\n"
           "\n"
           "不带参数（或只带 -platform、-style 等 Qt 的窗口参数）时打开通知归档窗口。\n"
           "  --dump-json             把通知事件流中的全部事件以 JSON 打印到标准输出后退出\n"
           "  --system-notifications  列出或切换桌面通知设置中各应用的通知开关\n"
           "  --quiet                 查看或切换桌面的勿扰开关（--for 给定结束时间）\n"
           "  --ui-smoke-test         打开窗口，但不读取事件流，退出时不保存\n"
           "  --help                  显示本说明\n"
           "  --version               显示版本\n"
           "\n"
           "退出状态：0 成功，1 操作失败，2 命令行有误。\n";
}

platform::Result<PelmoraCLIAndAppEntry::Invocation, platform::cli::Problem>
PelmoraCLIAndAppEntry::parseArguments(const std::vector<std::string>& arguments) {
    using platform::cli::Option;
    const platform::cli::Grammar grammar{
        {Option{"--dump-json"}, Option{smokeTestFlag}, Option{SystemNotificationsCommand::flag},
         Option{QuietCommand::flag}, Option{"--help", false, "-h"}, Option{"--version"}},
        /*qtWindowArguments=*/true};
    auto parsed = platform::cli::parse(arguments, grammar);
    if (!parsed)
        return parsed.error();
    if (!parsed->positional.empty())
        return platform::cli::Problem::unexpectedArgument(parsed->positional.front());
    for (const auto command : {SystemNotificationsCommand::flag, QuietCommand::flag})
        if (parsed->has(command))
            return platform::cli::Problem{"“" + std::string(command) + "”须作为第一个参数。"};
    Invocation invocation;
    invocation.uiSmokeTest = parsed->has(smokeTestFlag);
    if (parsed->has("--help"))
        invocation.mode = Invocation::Mode::help;
    else if (parsed->has("--version"))
        invocation.mode = Invocation::Mode::version;
    else if (parsed->has("--dump-json"))
        invocation.mode = Invocation::Mode::dump;
    return invocation;
}

std::string PelmoraCLIAndAppEntry::dumpText(const StreamEvents& streams) {
    std::string out;
    out.reserve(128 + streams.events.size() * 520);
    out += "{\n  \"count\": ";
    out += std::to_string(streams.events.size());
    out += ",\n  \"records\": ";
    if (streams.events.empty()) {
        out += "[]";
    } else {
        out += '[';
        bool first = true;
        for (const auto& r : streams.events) {
            out += first ? "\n    " : ",\n    ";
            first = false;
            recordjson::appendRecord(out, r, DatePrecision::WholeSeconds,
                                     platform::json::Style::Indented, 2);
        }
        out += "\n  ]";
    }
    out += ",\n  \"uuidMapCount\": ";
    out += std::to_string(streams.uuidToBundleID.size());
    out += "\n}";
    return out;
}

int PelmoraCLIAndAppEntry::runDump(const BiomeReader::Environment& environment, std::FILE* out,
                                   std::FILE* err) {
    auto result = BiomeReader::fetchAllEvents(environment);
    if (!result.ok()) {
        writeAll(err, "导出失败：" + result.error().localizedDescription() + "\n");
        return 1;
    }
    if (const int error = writeAll(out, dumpText(result.value()) + "\n")) {
        writeAll(err, std::string("导出失败：") + std::strerror(error) + "\n");
        return 1;
    }
    for (const auto& link : result.value().skippedLinks)
        writeAll(err, "已跳过符号链接：" + platform::shown(link) + "\n");
    return 0;
}

int PelmoraCLIAndAppEntry::main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!arguments.empty() && arguments.front() == SystemNotificationsCommand::flag)
        return SystemNotificationsCommand::run({arguments.begin() + 1, arguments.end()},
                                               platform::desktopNotificationSettingsStore(), stdout,
                                               stderr);
    if (!arguments.empty() && arguments.front() == QuietCommand::flag) {
        const platform::LinuxFileAccess files;
        const platform::SystemClock clock;
        const auto quietSwitch = platform::desktopQuietSwitch();
        return QuietCommand::run({arguments.begin() + 1, arguments.end()}, quietSwitch.get(), files,
                                 clock, platform::applicationDataFolder(), stdout, stderr);
    }
    const auto invocation = parseArguments(arguments);
    if (!invocation) {
        writeAll(stderr, platform::cli::refusal("pelmora", invocation.error(), helpText()));
        return platform::cli::usageStatus;
    }
    switch (invocation->mode) {
    case Invocation::Mode::help:
        return writeAll(stdout, helpText()) == 0 ? 0 : 1;
    case Invocation::Mode::version:
        return writeAll(stdout, kestrum::versionText("pelmora")) == 0 ? 0 : 1;
    case Invocation::Mode::dump: {
        const platform::LinuxFileAccess files;
        const platform::SystemClock clock;
        moveEarlierStreams(platform::homeFolder(), platform::applicationDataFolder());
        return runDump({files, clock, platform::applicationDataFolder()}, stdout, stderr);
    }
    case Invocation::Mode::window:
        break;
    }
    // Only Qt's own arguments are left for it to read.
    return PelmoraAppDelegate::run(argc, argv, invocation->uiSmokeTest);
}

} // namespace pelmora
