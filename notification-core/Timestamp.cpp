#include "notification-core/Timestamp.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace pelmora {

namespace {

using std::int64_t;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// algorithms, exact over the whole range used here).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

void appendDigits(std::string& out, int64_t value, int width) {
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        out += buffer[--n];
}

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

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

} // namespace

std::string formatIso8601(Timestamp t, DatePrecision precision) {
    std::string out;
    out.reserve(24);
    appendIso8601(out, t, precision);
    return out;
}

void appendIso8601(std::string& out, Timestamp t, DatePrecision precision) {
    const int64_t ns = t.time_since_epoch().count();
    const int64_t seconds = floorDiv(ns, 1'000'000'000);
    const int64_t days = floorDiv(seconds, 86'400);
    const int64_t secondOfDay = seconds - days * 86'400;
    int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);

    appendDigits(out, year, 4);
    out += '-';
    appendDigits(out, month, 2);
    out += '-';
    appendDigits(out, day, 2);
    out += 'T';
    appendDigits(out, secondOfDay / 3600, 2);
    out += ':';
    appendDigits(out, secondOfDay / 60 % 60, 2);
    out += ':';
    appendDigits(out, secondOfDay % 60, 2);
    if (precision == DatePrecision::Milliseconds) {
        out += '.';
        appendDigits(out, (ns - seconds * 1'000'000'000) / 1'000'000, 3);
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
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;

    int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 9)
                nanos = nanos * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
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
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const int64_t seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86'400 +
                            hour * 3600 + minute * 60 + second - offsetSeconds;
    // Four-digit years all fit in 64-bit nanoseconds except the ends of the range.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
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
    if (std::isnan(seconds))
        return Timestamp();
    if (seconds >= limit)
        seconds = limit;
    if (seconds <= -limit)
        seconds = -limit;
    const double whole = std::floor(seconds);
    // `seconds - whole` is exact, so the whole seconds survive unchanged.
    const auto fraction = int64_t(std::floor((seconds - whole) * 1e9));
    return Timestamp(std::chrono::nanoseconds(int64_t(whole) * 1'000'000'000 +
                                              std::min<int64_t>(fraction, 999'999'999)));
}

double unixSeconds(Timestamp t) {
    const int64_t ns = t.time_since_epoch().count();
    const int64_t seconds = floorDiv(ns, 1'000'000'000);
    return double(seconds) + double(ns - seconds * 1'000'000'000) * 1e-9;
}

} // namespace pelmora
