// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/OrganizationModel.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace desktop {

namespace {
// An Instant counts nanoseconds in 64 bits: about 292 years either side of 1970. Times
// beyond that are clamped where an Instant is asked for.
constexpr double instantLimitSeconds = 9.2e9;
// 2^63 as a double: the first whole number of seconds int64 cannot hold.
constexpr double int64Limit = 9223372036854775808.0;
} // namespace

Timestamp Timestamp::fromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    // Subtract in integers first so that the fraction keeps its precision; only times
    // near int64's ends, where a double is coarse anyway, are subtracted as doubles.
    std::int64_t sinceReference = 0;
    if (__builtin_sub_overflow(seconds, referenceDateUnixSeconds, &sinceReference))
        return {double(seconds) - double(referenceDateUnixSeconds) + double(nanoseconds) / 1e9};
    return {double(sinceReference) + double(nanoseconds) / 1e9};
}

Timestamp Timestamp::fromInstant(platform::Instant instant) {
    const auto sinceEpoch = instant.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    return fromUnix(
        seconds.count(),
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
}

platform::Instant Timestamp::instant() const {
    double s = sinceReferenceDate;
    if (!std::isfinite(s))
        s = 0;
    const double reference = double(referenceDateUnixSeconds);
    s = std::fmax(-instantLimitSeconds - reference, std::fmin(instantLimitSeconds - reference, s));
    const double whole = std::floor(s);
    const auto ns = std::int64_t(std::llround((s - whole) * 1e9));
    const auto sinceEpoch = std::chrono::seconds(std::int64_t(whole) + referenceDateUnixSeconds) +
                            std::chrono::nanoseconds(ns);
    return platform::Instant(std::chrono::duration_cast<platform::Instant::duration>(sinceEpoch));
}

std::int64_t Timestamp::unixSeconds() const {
    const double s = std::isfinite(sinceReferenceDate) ? std::floor(sinceReferenceDate) : 0;
    if (s >= int64Limit)
        return INT64_MAX;
    if (s < -int64Limit)
        return INT64_MIN;
    std::int64_t seconds = 0;
    if (__builtin_add_overflow(std::int64_t(s), referenceDateUnixSeconds, &seconds))
        return s > 0 ? INT64_MAX : INT64_MIN;
    return seconds;
}

} // namespace desktop
