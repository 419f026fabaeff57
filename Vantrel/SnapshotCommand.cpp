// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vantrel/SnapshotCommand.h"

#include "ProcessCore/ApplicationMap.h"
#include "ProcessCore/ProcessSampler.h"
#include "packaging/ProgramIdentity.h"
#include "platform/CommandLine.h"
#include "platform/JsonWriter.h"
#include "platform/RunningApplications.h"
#include "platform/ShownText.h"
#include "platform/Utf8.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxLocale.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <ctime>
#include <ostream>
#include <sstream>
#include <thread>

namespace vantrel {

namespace {

// In seconds, and itself allowed. The help text and the message for a bad value spell the number
// out, so all three must change together.
constexpr double longestInterval = 3600;

constexpr std::string_view helpText =
    "用法：vantrel [Qt 的窗口参数]\n"
    "      vantrel --snapshot [--interval SECONDS] [--json] [--by-app]\n"
    "      vantrel --help | --version\n"
    "\n"
    "不带参数（或只带 -platform、-style 等 Qt 的窗口参数）时打开“后台管理器”窗口：\n"
    "你的进程及其 CPU 和内存占用、整机 CPU 的趋势，以及安全地结束所选进程。\n"
    "\n"
    "  --snapshot          不打开窗口，打印一次进程表的采样\n"
    "  --interval SECONDS  快照两次采样之间的秒数（默认 1，大于 0 且不超过 3600）\n"
    "  --json              以 JSON 打印快照\n"
    "  --by-app            按应用列出：每个应用的合计在上，其进程在下\n"
    "  --help              显示本说明\n"
    "  --version           显示版本\n"
    "\n"
    "退出状态：0 成功，1 无法打开窗口或写出快照，2 命令行有误。\n";

// Every option of the program; the window takes only Qt's own arguments.
platform::cli::Grammar grammar() {
    using platform::cli::Option;
    // Only --interval takes a value, and only --help has a short form.
    return {{Option{"--snapshot"}, Option{"--interval", true}, Option{"--json"}, Option{"--by-app"},
             Option{"--help", false, "-h"}, Option{"--version"}}};
}

// Fractions of a second are cut off by rounding down: 12:00:05.9 is written as 12:00:05Z.
std::string isoUtc(std::chrono::system_clock::time_point t) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // A date with a four-digit year takes 20 characters and the closing null, which fits.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Names and paths come from the system; whatever is not UTF-8 is replaced, so that the
// output is JSON that every reader accepts.
boost::json::string text(const std::string& value) {
    if (platform::utf8::isValid(value))
        return boost::json::string(value);
    return boost::json::string(platform::utf8::repaired(value));
}

// A path that may be missing: null then.
boost::json::value text(const std::optional<std::string>& value) {
    // The inner call gets a std::string, an exact match for the overload above, so this function
    // does not call itself.
    if (value)
        return text(*value);
    return nullptr;
}

} // namespace

// Gives either the options or a message ready for the user. The checks stop at the first problem,
// so one message is returned even when several arguments are wrong.
std::variant<SnapshotOptions, std::string>
parseSnapshotArguments(const std::vector<std::string>& arguments) {
    const auto parsed = platform::cli::parse(arguments, grammar());
    if (!parsed)
        return parsed.error().message;
    if (!parsed->positional.empty())
        return platform::cli::Problem::unexpectedArgument(parsed->positional.front()).message;
    // Without --snapshot the arguments are refused here even if no other option was given; --help
    // and --version have to be handled by the caller beforehand.
    if (!parsed->has("--snapshot"))
        return std::string("“--interval”“--json”和“--by-app”只用于“--snapshot”。");
    SnapshotOptions options;
    options.json = parsed->has("--json");
    options.byApp = parsed->has("--by-app");
    // When the option is absent, the interval keeps the default that SnapshotOptions gives it.
    if (const auto v = parsed->value("--interval")) {
        double seconds = 0;
        const auto r = std::from_chars(v->data(), v->data() + v->size(), seconds);
        // The whole value must be a number: for "5s" the parse stops at the "s", short of the end,
        // and the value is refused. from_chars also reads "nan", which would pass both range
        // comparisons because each is false for it, so isfinite() has to reject it.
        if (r.ec != std::errc() || r.ptr != v->data() + v->size() || !std::isfinite(seconds) ||
            seconds <= 0 || seconds > longestInterval)
            return platform::cli::Problem::badValue("--interval", *v,
                                                    "应为大于 0 且不超过 3600 的秒数")
                .message;
        options.interval = seconds;
    }
    return options;
}

// Writes the figures as raw numbers, without the locale's formatting that snapshotTable() applies.
std::string snapshotJson(const processcore::ProcessSnapshot& snapshot) {
    boost::json::array rows;
    rows.reserve(snapshot.rows.size());
    for (const auto& r : snapshot.rows) {
        boost::json::object row;
        row["pid"] = r.id.pid;
        row["parentPID"] = r.parentPID;
        // The system can reuse a pid, so the start time is written with it to tell two processes
        // with the same number apart.
        row["startSeconds"] = r.id.startSeconds;
        row["startMicroseconds"] = r.id.startMicroseconds;
        row["name"] = text(r.name);
        row["path"] = text(r.path);
        row["bundlePath"] = text(r.bundlePath);
        row["isApplication"] = r.isApplication;
        row["isForegroundApp"] = r.isForegroundApp;
        // A negative value, which the table shows as a dash, is written here as it is; readers of
        // the JSON must check for it.
        row["cpu"] = r.cpu;
        row["memory"] = r.memory;
        row["canEnd"] = r.canEnd;
        // An empty id means that the process belongs to no application, and becomes null rather
        // than an empty string.
        if (r.applicationId.empty())
            row["applicationId"] = nullptr;
        else
            row["applicationId"] = text(r.applicationId);
        rows.push_back(std::move(row));
    }
    boost::json::array applications;
    for (const auto& a : snapshot.applications) {
        boost::json::object app;
        app["id"] = text(a.id);
        app["name"] = text(a.name);
        app["bundlePath"] = text(a.bundlePath);
        app["isForegroundApp"] = a.isForegroundApp;
        app["cpu"] = a.cpu;
        app["memory"] = a.memory;
        app["processCount"] = a.processCount;
        boost::json::array groups;
        for (const auto& g : a.groups)
            groups.push_back(text(g));
        app["groups"] = std::move(groups);
        applications.push_back(std::move(app));
    }
    boost::json::object root;
    root["timestamp"] = isoUtc(snapshot.timestamp);
    // Unlike the figure of a row, a missing total is an absent optional and is written as null.
    if (snapshot.systemCPU)
        root["systemCPU"] = *snapshot.systemCPU;
    else
        root["systemCPU"] = nullptr;
    root["rows"] = std::move(rows);
    root["applications"] = std::move(applications);
    return platform::json::write(root);
}

// Prints the rows in the snapshot's order, or, with byApp, grouped under their applications with
// the remaining processes last.
std::string snapshotTable(const processcore::ProcessSnapshot& snapshot,
                          const platform::Locale& locale, bool byApp) {
    // Right-aligned to a width in characters (a code point each; the figures hold no
    // wide characters).
    const auto pad = [](const std::string& s, std::size_t width) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The dash "—"
        // has three bytes but counts as one character, so at width 9 it gets eight spaces.
        std::size_t characters = 0;
        for (const char c : s)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // Text wider than its column is kept whole. The comparison comes first because the
        // unsigned subtraction would wrap round to a huge count.
        return std::string(characters < width ? width - characters : 0, ' ') + s;
    };
    std::ostringstream out;
    out << "整机 CPU " << (snapshot.systemCPU ? locale.percent(*snapshot.systemCPU) : "—") << " · "
        << snapshot.rows.size() << " 个进程 · " << isoUtc(snapshot.timestamp) << "\n";
    // Fixed-width columns first; the name and the path, of any width, last. Both come
    // from the processes themselves: a control or bidi character in one would act on the
    // terminal (move the cursor, reverse the rest of the line), so it is shown escaped.
    out << pad("PID", 8) << pad("PPID", 8) << pad("CPU", 9) << pad("MEM", 12)
        << "  END  NAME  PATH\n";
    // The indent stands after the END column, so it moves only the name and path while the figures
    // of indented and plain rows stay aligned. The yes and no texts are both seven characters wide
    // for the same reason.
    const auto line = [&](const processcore::ProcessRow& r, const char* indent) {
        out << pad(std::to_string(r.pid()), 8) << pad(std::to_string(r.parentPID), 8)
            << pad(r.cpu < 0 ? "—" : locale.percent(r.cpu), 9)
            << pad(locale.byteCount(r.memory, platform::ByteCountStyle::Memory), 12)
            << (r.canEnd ? "  yes  " : "  no   ") << indent << platform::shown(r.name) << "  "
            << (r.path.empty() ? "—" : platform::shown(r.path)) << "\n";
    };
    if (!byApp) {
        for (const auto& r : snapshot.rows)
            line(r, "");
        return out.str();
    }
    // Each application's totals on a line of its own: its process count where the pid
    // goes, then its processes indented below it.
    for (const auto& a : snapshot.applications) {
        // The empty second field keeps the CPU and memory totals under their headings, since an
        // application's line has no parent pid.
        out << pad(std::to_string(a.processCount), 8) << pad("", 8)
            << pad(a.cpu < 0 ? "—" : locale.percent(a.cpu), 9)
            << pad(locale.byteCount(a.memory, platform::ByteCountStyle::Memory), 12) << "  app  "
            << platform::shown(a.name) << "  [" << platform::shown(a.id) << "]\n";
        // Goes through all rows again for each application, so its processes need not be adjacent
        // in the snapshot and keep their relative order.
        for (const auto& r : snapshot.rows)
            if (r.applicationId == a.id)
                line(r, "  ");
    }
    // Processes without an application match no id above, so they are listed here without an
    // indent.
    for (const auto& r : snapshot.rows)
        if (r.applicationId.empty())
            line(r, "");
    return out.str();
}

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
    // Help and the version come before the snapshot's own checks, wherever they stand.
    if (const auto parsed = platform::cli::parse(arguments, grammar()); parsed) {
        if (parsed->has("--help")) {
            out << helpText;
            return 0;
        }
        if (parsed->has("--version")) {
            out << kestrum::versionText("vantrel");
            return 0;
        }
    }
    const auto parsed = parseSnapshotArguments(arguments);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        // The refusal goes to the error stream, so output that is piped into a JSON reader stays
        // empty.
        err << platform::cli::refusal("vantrel", {*problem}, helpText);
        return platform::cli::usageStatus;
    }
    const auto& options = std::get<SnapshotOptions>(parsed);
    // One sampler takes both samples, because the second needs what the first has read.
    processcore::ProcessSampler sampler(platform::systemProcessSource(),
                                        std::make_shared<platform::SystemClock>(),
                                        std::make_shared<platform::LinuxDesktopEntries>());
    const auto applications = platform::systemRunningApplications();
    // The result is dropped on purpose: this sample is only the starting point from which the next
    // one measures CPU use over the interval.
    sampler.sample(processcore::applicationMap(applications->runningApplications()));
    // A duration in double keeps fractions, so an interval of 0.5 waits half a second.
    std::this_thread::sleep_for(std::chrono::duration<double>(options.interval));
    // The running applications are read again, so that one started or closed during the wait is
    // seen as it is now.
    const auto snapshot =
        sampler.sample(processcore::applicationMap(applications->runningApplications()));
    if (options.json)
        out << snapshotJson(snapshot) << "\n";
    else
        out << snapshotTable(snapshot, platform::LinuxLocale(), options.byApp);
    // Buffered output may fail only when it is written out, for example on a full disk. Flushing
    // first lets the stream's state show that, and the exit status becomes 1.
    out.flush();
    return out ? 0 : 1;
}

} // namespace vantrel
