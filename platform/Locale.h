// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Locale: the user's language, calendar and time zone, as the views and rules need them.
//
// Every call is pure apart from reading the process's locale and time zone (which the
// Linux implementation reads from LANG/LC_* and TZ through Qt). None of them fails.
// Texts are UTF-8. Names compared here may hold invalid UTF-8; such bytes compare as
// replacement characters and never crash.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Instant = std::chrono::system_clock::time_point;

enum class ByteCountStyle {
    File,   // powers of 1000 ("1.5 MB")
    Memory, // powers of 1024 ("1.5 MiB" style of the locale)
};

struct CalendarDate {
    int year = 0;  // Gregorian, in the local time zone
    int month = 0; // 1..12
    int day = 0;   // 1..31
    bool operator==(const CalendarDate&) const = default;
};

class Locale {
public:
    virtual ~Locale() = default;

    // The local calendar day of `instant` formatted with an LDML pattern, e.g.
    // "yyyy年M月d日 EEEE" gives "2023年11月15日 星期三" in a Chinese locale.
    virtual std::string dayTitle(Instant instant, std::string_view pattern) const = 0;
    // The local time of day in the locale's short style ("14:05"), without a date.
    virtual std::string timeOfDay(Instant instant) const = 0;
    // Local midnight of the day that contains `instant`.
    virtual Instant startOfDay(Instant instant) const = 0;
    // The local Gregorian date of `instant`.
    virtual CalendarDate localDate(Instant instant) const = 0;

    // `value` percent with exactly one fractional digit and the locale's separators,
    // followed by "%": 3 → "3.0%".
    virtual std::string percent(double value) const = 0;
    // A byte count for people: File in powers of 1000, Memory in powers of 1024, always
    // with unit symbols: "0 B", "999 B", "104.0 kB", "1.5 MB" (one decimal from kB up).
    virtual std::string byteCount(std::int64_t bytes, ByteCountStyle style) const = 0;

    // Localized, case-insensitive comparison: <0, 0 or >0.
    virtual int compareCaseInsensitive(std::string_view a, std::string_view b) const = 0;
    // The "standard" comparison a file browser sorts by: localized, case-insensitive,
    // runs of digits compared by value.
    virtual int compareStandard(std::string_view a, std::string_view b) const = 0;
    // A stable ascending order of `names` by compareStandard, as indexes into `names`.
    // Faster than sorting with compareStandard: each name's sort key is made once.
    virtual std::vector<std::size_t> standardOrder(const std::vector<std::string>& names) const = 0;
    // Whether `text` contains `needle` ignoring case and diacritics (a search field's rule).
    virtual bool containsStandard(std::string_view text, std::string_view needle) const = 0;
};

} // namespace platform
