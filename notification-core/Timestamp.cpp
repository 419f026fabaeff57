// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/Timestamp.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelmora {

namespace {

using std::int64_t;

// Converts instants to ISO 8601 text and back, and to and from seconds held in a double. Writing
// splits the instant into a date and a time of day and pads each number with zeros. Parsing walks
// the text once with one shared position that the small readers move forward, then applies the
// offset and checks the range. Instants are split by rounding down, so the part below a second is
// never negative, even before 1970.
void appendDigits(std::string& out, int64_t value, int width) {
    // Digits come out lowest first, so they are buffered and copied backwards: 7 at width 2 is
    // stored as '7', '0' and leaves as "07". The value must not be negative.
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        out += buffer[--n];
}

// Takes exactly `count` digits, with no sign or space, and moves `pos` only on success. `value`
// may hold a partial number after a failure.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& value) {
    if (pos + std::size_t(count) > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + std::size_t(i)];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += std::size_t(count);
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

std::string formatIso8601(Timestamp t, DatePrecision precision) {
    std::string out;
    out.reserve(24);
    appendIso8601(out, t, precision);
    return out;
}

void appendIso8601(std::string& out, Timestamp t, DatePrecision precision) {
    using namespace std::chrono;
    // Half a second before the epoch floors to second -1, which gives 23:59:59 on 1969-12-31 and
    // .500; truncating toward zero would leave a negative fraction.
    const auto wholeSeconds = floor<seconds>(t);
    const auto midnight = floor<days>(wholeSeconds);
    const year_month_day date(midnight);
    const hh_mm_ss time(wholeSeconds - midnight);

    appendDigits(out, int(date.year()), 4);
    out += '-';
    appendDigits(out, unsigned(date.month()), 2);
    out += '-';
    appendDigits(out, unsigned(date.day()), 2);
    out += 'T';
    appendDigits(out, time.hours().count(), 2);
    out += ':';
    appendDigits(out, time.minutes().count(), 2);
    out += ':';
    appendDigits(out, time.seconds().count(), 2);
    if (precision == DatePrecision::Milliseconds) {
        out += '.';
        appendDigits(out, floor<milliseconds>(t - wholeSeconds).count(), 3);
    }
    out += 'Z';
}

std::optional<Timestamp> parseIso8601(std::string_view text) {
    std::size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') ||
        !readDigits(text, pos, 2, month) || !expect(text, pos, '-') ||
        !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, second))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    // ok() refuses dates such as 30 February. The limit on seconds also refuses a leap second
    // written as 23:59:60.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the ninth are still consumed, so that the zone is found right behind
            // them.
            if (digits < 9)
                nanos = nanos * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
        // times, giving 500'000'000.
        for (int i = digits; i < 9; ++i)
            nanos *= 10;
    }

    int offsetSeconds = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') ||
            !readDigits(text, pos, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted below: 08:00 at
        // "+08:00" is 28'800 seconds ahead and becomes 00:00 UTC.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const int64_t seconds = std::chrono::sys_days(date).time_since_epoch().count() * 86'400 +
                            hour * 3600 + minute * 60 + second - offsetSeconds;
    // Four-digit years all fit in 64-bit nanoseconds except the ends of the range.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
    // The limit is 9'223'372'035, one second short of the largest whole second, which leaves room
    // to add `nanos` without overflow.
    if (seconds > limit || seconds < -limit)
        return std::nullopt;
    return Timestamp(std::chrono::nanoseconds(seconds * 1'000'000'000 + nanos));
}

Decoded<Timestamp> decodeIso8601(std::string_view text) {
    if (auto t = parseIso8601(text))
        return *t;
    return DecodingError{DecodingError::Kind::DataCorrupted,
                         "bad ISO8601 date: " + std::string(text)};
}

Timestamp timestampFromUnixSeconds(double seconds) {
    constexpr double limit = 9.2e9; // seconds; inside the 64-bit nanosecond range
    // NaN fails both comparisons below and would reach the integer conversion, so it becomes the
    // epoch here. Infinities are clamped.
    if (std::isnan(seconds))
        return Timestamp();
    if (seconds >= limit)
        seconds = limit;
    if (seconds <= -limit)
        seconds = -limit;
    const double whole = std::floor(seconds);
    // `seconds - whole` is exact, so the whole seconds survive unchanged.
    const auto fraction = int64_t(std::floor((seconds - whole) * 1e9));
    // For -1e-20, `whole` is -1 and the difference rounds to 1.0, so the fraction comes to
    // 1'000'000'000; the cap keeps the result inside second -1.
    return Timestamp(std::chrono::nanoseconds(int64_t(whole) * 1'000'000'000 +
                                              std::min<int64_t>(fraction, 999'999'999)));
}

double unixSeconds(Timestamp t) {
    // The whole seconds are converted on their own because a present-day nanosecond count has more
    // digits than a double holds. The sum still rounds to a fraction of a microsecond.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    return double(seconds.time_since_epoch().count()) +
           double(std::chrono::nanoseconds(t - seconds).count()) * 1e-9;
}

} // namespace pelmora
