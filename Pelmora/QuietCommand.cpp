// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/QuietCommand.h"

#include "notification-core/QuietPeriod.h"
#include "platform/CommandLine.h"
#include "platform/JsonWriter.h"

#include <QDateTime>

#include <boost/json.hpp>

namespace pelmora {

namespace {

constexpr std::string_view usage = "用法：pelmora --quiet [status] [--json]\n"
                                   "      pelmora --quiet on [--for 30m|1h|1h30m] [--json]\n"
                                   "      pelmora --quiet off [--json]\n";

// Flushes at once, so the state that run() writes to `out` has left the stdio buffer before any
// error text goes to `err`.
void writeAll(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

QDateTime localTime(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// Null stands for what is not known: `desktop` is null when there is no switch, and `quiet` is
// null when the switch could not be read, which differs from false.
std::string stateJson(const QuietStatus& status) {
    boost::json::object o;
    o["available"] = status.available;
    o["desktop"] = status.available ? boost::json::value(status.desktop) : nullptr;
    o["quiet"] = status.quiet ? boost::json::value(*status.quiet) : nullptr;
    // Comparing the optional with true is false for an empty one too, so an unreadable switch
    // gives a null `until` even while a period is stored.
    if (status.period && status.quiet == true) {
        const QDateTime end = localTime(status.period->until);
        // Qt prints a local time in ISO form without its offset; converting to a fixed offset
        // first makes toString() append one such as +08:00.
        o["until"] = end.toOffsetFromUtc(end.offsetFromUtc()).toString(Qt::ISODate).toStdString();
    } else {
        o["until"] = nullptr;
    }
    return platform::json::write(o, platform::json::Style::Indented) + "\n";
}

// Needs a status whose `quiet` holds a value, since it is dereferenced unchecked; run() returns
// before this call when it is empty.
std::string stateText(const QuietStatus& status) {
    const std::string on = "（" + status.desktop + "）";
    if (*status.quiet && status.period)
        return "勿扰：开" + on + "，" +
               localTime(status.period->until)
                   .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                   .toStdString() +
               " 结束\n";
    return std::string("勿扰：") + (*status.quiet ? "开" : "关") + on + "\n";
}

} // namespace

// Sums number-and-unit pairs in minutes: "1h30m" gives 60, then 90, returned as 5400 seconds.
// Empty text skips the loop and is refused by the range check at the end, as its sum is 0.
std::optional<std::chrono::seconds> QuietCommand::duration(std::string_view text) {
    long long minutes = 0;
    std::string_view rest = text;
    char lastUnit = 0;
    while (!rest.empty()) {
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        // A bare number such as "30" is refused here, which also keeps rest[digits] below within
        // the text. Five digits at most keep the sum far from overflow: 99999 days are 143998560
        // minutes.
        if (digits == 0 || digits > 5 || digits == rest.size())
            return std::nullopt;
        const auto count = platform::cli::integerIn(rest.substr(0, digits), 0, 99999);
        const char unit = rest[digits];
        // Units from the largest down, each once: "1d2h30m", never "30m1h" or "1h1h".
        const std::string_view order = "dhm";
        const auto place = order.find(unit);
        // A unit must stand further right in `order` than the one before it. In "30m1h", h is at 1
        // and m at 2, so it is refused; in "1h1h" the places are equal, which is refused too.
        if (!count || place == std::string_view::npos ||
            (lastUnit != 0 && place <= order.find(lastUnit)))
            return std::nullopt;
        minutes += *count * (unit == 'd' ? 1440 : unit == 'h' ? 60 : 1);
        lastUnit = unit;
        rest.remove_prefix(digits + 1);
    }
    // The limits apply to the sum, not to each part: "0h30m" and "7d" pass, while "0m" and "7d1m"
    // do not.
    if (minutes < 1 || minutes > 7 * 1440)
        return std::nullopt;
    return std::chrono::minutes(minutes);
}

// Arguments are checked in full before the switch is touched, so a refused command line changes
// nothing. After that the order is: end an expired period, make the change, read the state, print
// it.
int QuietCommand::run(const std::vector<std::string>& arguments, platform::QuietSwitch* quietSwitch,
                      const platform::FileAccess& files, const platform::Clock& clock,
                      const std::string& applicationData, std::FILE* out, std::FILE* err) {
    using platform::cli::Option;
    using platform::cli::Problem;
    auto parsed = platform::cli::parse(arguments, {{Option{"--json"}, Option{"--for", true}}});
    std::optional<std::chrono::seconds> length;
    if (parsed) {
        // `words` refers into the value held by `parsed`, so a branch that replaces `parsed` must
        // not use `words` afterwards.
        const auto& words = parsed->positional;
        if (!words.empty() && words[0] != "on" && words[0] != "off" && words[0] != "status")
            parsed = Problem::unknownCommand(words[0]);
        else if (words.size() > 1)
            parsed = Problem::unexpectedArgument(words[1]);
        else if (const auto given = parsed->value("--for");
                 given && (words.empty() || words[0] != "on"))
            parsed = Problem{"“--for”只用于开启勿扰（on）。"};
        else if (given && !(length = duration(*given)))
            parsed = Problem::badValue("--for", *given,
                                       "应为 30m、1h 或 1h30m 这样的时长，1 分钟至 7 天");
    }
    if (!parsed) {
        writeAll(err, platform::cli::refusal("pelmora", parsed.error(), usage));
        return platform::cli::usageStatus;
    }
    const std::string command = parsed->positional.empty() ? "status" : parsed->positional[0];
    const bool json = parsed->has("--json");

    // Runs for `status` as well, so the state printed is the one after an expired period was dealt
    // with. The result is dropped and does not affect the exit status.
    QuietPeriods periods(quietSwitch, files, clock, applicationData);
    (void)periods.endIfExpired();
    // `status` makes no change and leaves this at its default value, which the failure check below
    // relies on counting as success.
    platform::Result<void, QuietError> changed;
    if (command == "on")
        changed = periods.turnOn(length);
    else if (command == "off")
        changed = periods.turnOff();
    const QuietStatus status = periods.status();
    // Printed ahead of the failure checks, so a caller that asked for JSON gets the state even
    // when the exit status is 1.
    if (json)
        writeAll(out, stateJson(status));
    if (!changed) {
        writeAll(err, description(changed.error()) + "\n");
        return 1;
    }
    // Past this point `status.quiet` holds a value, which stateText() relies on.
    if (!status.available || !status.quiet) {
        writeAll(err,
                 description(status.available ? QuietError::unreadable : QuietError::notAvailable) +
                     "\n");
        return 1;
    }
    if (json)
        return 0;
    if (command == "status")
        writeAll(out, stateText(status));
    else if (command == "off")
        writeAll(out, "已关闭勿扰（" + status.desktop + "）。\n");
    else if (status.period)
        writeAll(out, "已开启勿扰（" + status.desktop + "），将于 " +
                          localTime(status.period->until)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                              .toStdString() +
                          " 结束。\n");
    else
        writeAll(out, "已开启勿扰（" + status.desktop + "）。\n");
    return 0;
}

} // namespace pelmora
