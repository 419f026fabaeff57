#include "organizer-core/OrganizationModel.h"

#include <chrono>
#include <cmath>

namespace desktop {

namespace {
// About 290 years either side of 2001 fit a nanosecond count; beyond that only a
// damaged record can lead, and clamping keeps the conversion defined.
constexpr double maximumSeconds = 9.0e9;
} // namespace

Timestamp Timestamp::fromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    // Subtract in integers first so that the fraction keeps its precision.
    return {double(seconds - referenceDateUnixSeconds) + double(nanoseconds) / 1e9};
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
    s = std::fmax(-maximumSeconds, std::fmin(maximumSeconds, s));
    const double whole = std::floor(s);
    const auto ns = std::int64_t(std::llround((s - whole) * 1e9));
    const auto sinceEpoch = std::chrono::seconds(std::int64_t(whole) + referenceDateUnixSeconds) +
                            std::chrono::nanoseconds(ns);
    return platform::Instant(std::chrono::duration_cast<platform::Instant::duration>(sinceEpoch));
}

std::int64_t Timestamp::unixSeconds() const {
    return std::chrono::floor<std::chrono::seconds>(instant().time_since_epoch()).count();
}

} // namespace desktop
