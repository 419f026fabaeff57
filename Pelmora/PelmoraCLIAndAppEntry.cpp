// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/PelmoraCLIAndAppEntry.h"

#include "Pelmora/PelmoraAppDelegate.h"
#include "Pelmora/QuietCommand.h"
#include "Pelmora/SystemNotificationsCommand.h"
#include "notification-core/RecordJson.h"
#include "notification-core/StreamPoller.h"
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
    // Cleared first because a short write need not set errno; a stale value from an earlier call
    // would then be reported as the cause. When errno stays 0 the failure is still returned, as
    // EIO, so 0 can only mean success.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0)
        return 0;
    return errno != 0 ? errno : EIO;
}

} // namespace

// Used twice: printed on stdout for "--help", and handed to the refusal message when the command
// line is wrong. The status numbers in its last line must stay in step with what main() returns.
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
    // The two command flags are in the grammar although main() handles them before parsing: the
    // parser has to know them so that the loop below can say they must come first.
    const platform::cli::Grammar grammar{
        {Option{"--dump-json"}, Option{smokeTestFlag}, Option{SystemNotificationsCommand::flag},
         Option{QuietCommand::flag}, Option{"--help", false, "-h"}, Option{"--version"}},
        /*qtWindowArguments=*/true};
    auto parsed = platform::cli::parse(arguments, grammar);
    if (!parsed)
        return parsed.error();
    if (!parsed->positional.empty())
        return platform::cli::Problem::unexpectedArgument(parsed->positional.front());
    // main() takes these flags only as the first argument, so "--ui-smoke-test --quiet" ends up
    // here and is refused. Called directly, this function refuses them in first place too.
    for (const auto command : {SystemNotificationsCommand::flag, QuietCommand::flag})
        if (parsed->has(command))
            return platform::cli::Problem{"“" + std::string(command) + "”须作为第一个参数。"};
    Invocation invocation;
    invocation.uiSmokeTest = parsed->has(smokeTestFlag);
    // The order of the tests is the precedence: "--dump-json --help" gives help. uiSmokeTest is
    // set whatever the mode, but main() reads it only for the window.
    if (parsed->has("--help"))
        invocation.mode = Invocation::Mode::help;
    else if (parsed->has("--version"))
        invocation.mode = Invocation::Mode::version;
    else if (parsed->has("--dump-json"))
        invocation.mode = Invocation::Mode::dump;
    return invocation;
}

namespace {

// The dump's text, written as it is made through one buffer: the records are not all held
// as text (a dump of tens of megabytes of streams is some hundreds of megabytes of JSON).
class DumpWriter {
public:
    // The extra 4096 bytes leave room for the record that carries the text past bufferSize, since
    // the size is checked only after a record is appended. A longer record just makes the string
    // grow.
    explicit DumpWriter(std::FILE* out) : out_(out) { text_.reserve(bufferSize + 4096); }

    // The count comes before the records, so it must be known before the first one is written.
    // With a count of 0 the array is already closed here as "[]"; otherwise end() has to close it.
    void begin(std::size_t count) {
        text_ += "{\n  \"count\": ";
        text_ += std::to_string(count);
        text_ += ",\n  \"records\": ";
        text_ += count == 0 ? "[]" : "[";
    }
    // The comma goes in front of every record but the first, so the last one needs no special
    // case.
    void record(const NotificationRecord& r) {
        text_ += first_ ? "\n    " : ",\n    ";
        first_ = false;
        recordjson::appendRecord(text_, r, DatePrecision::WholeSeconds,
                                 platform::json::Style::Indented, 2);
        if (text_.size() >= bufferSize)
            flush();
    }
    // hadRecords must agree with the count given to begin(), or the array's closing bracket is
    // missing or doubled.
    void end(bool hadRecords, std::size_t mapCount) {
        if (hadRecords)
            text_ += "\n  ]";
        text_ += ",\n  \"uuidMapCount\": ";
        text_ += std::to_string(mapCount);
        text_ += "\n}\n";
        flush();
    }
    // 0, or the errno of the first write or flush that failed.
    int finish() {
        if (error_ == 0 && std::fflush(out_) != 0)
            error_ = errno != 0 ? errno : EIO;
        return error_;
    }

private:
    static constexpr std::size_t bufferSize = 256 * 1024;

    // After a failure nothing more is written, but the text is still dropped, so memory stays
    // bounded while the remaining records arrive and the first error is the one kept.
    void flush() {
        if (error_ == 0 && !text_.empty()) {
            errno = 0;
            if (std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size())
                error_ = errno != 0 ? errno : EIO;
        }
        text_.clear();
    }

    std::FILE* out_;
    std::string text_;
    bool first_ = true;
    int error_ = 0;
};

} // namespace

// The layout relies on readWhole calling the first callback once, before any record. If reading
// fails, end() is not called and the text still in the writer is discarded, but buffers already
// written stay in `out`; the status tells whether the dump is complete.
int PelmoraCLIAndAppEntry::runDump(const BiomeReader::Environment& environment, std::FILE* out,
                                   std::FILE* err) {
    StreamPoller reader(environment);
    DumpWriter writer(out);
    std::size_t count = 0, mapCount = 0;
    std::vector<std::string> skippedLinks;
    const int failure = reader.readWhole(
        [&](std::size_t events, std::size_t mapEntries) {
            count = events;
            mapCount = mapEntries;
            writer.begin(count);
        },
        [&](const NotificationRecord& r) { writer.record(r); }, skippedLinks);
    if (failure != 0) {
        writeAll(err, "导出失败：" + StreamReadError{failure}.localizedDescription() + "\n");
        return 1;
    }
    writer.end(count != 0, mapCount);
    // Checked before success is reported, because the last bytes may still sit in the stream's
    // buffer and fail only when flushed.
    if (const int error = writer.finish()) {
        writeAll(err, std::string("导出失败：") + std::strerror(error) + "\n");
        return 1;
    }
    for (const auto& link : skippedLinks)
        writeAll(err, "已跳过符号链接：" + platform::shown(link) + "\n");
    return 0;
}

int PelmoraCLIAndAppEntry::main(int argc, char** argv) {
    // With argc 0 the range is empty; skipping a program name that is not there would put its
    // start past its end.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Handled before parseArguments, which would refuse this command's own words, such as "on" and
    // an application name, as unexpected. The command gets everything after its flag.
    if (!arguments.empty() && arguments.front() == SystemNotificationsCommand::flag)
        return SystemNotificationsCommand::run({arguments.begin() + 1, arguments.end()},
                                               platform::desktopNotificationSettingsStore(), stdout,
                                               stderr);
    if (!arguments.empty() && arguments.front() == QuietCommand::flag) {
        const platform::LinuxFileAccess files;
        const platform::SystemClock clock;
        // Held here for the whole call, since the command is given only the bare pointer.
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
        // Text that cannot be written, for example to a full disk, counts as a failed operation:
        // status 1.
        return writeAll(stdout, helpText()) == 0 ? 0 : 1;
    case Invocation::Mode::version:
        return writeAll(stdout, kestrum::versionText("pelmora")) == 0 ? 0 : 1;
    case Invocation::Mode::dump: {
        const platform::LinuxFileAccess files;
        const platform::SystemClock clock;
        // Comes before the dump because both work with the application data folder: what this call
        // changes there must be in place when reading starts.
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
