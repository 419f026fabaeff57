// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Instants of notification events and their ISO 8601 text.
//
// A Timestamp counts nanoseconds since the Unix epoch (the platform's Instant), which
// holds every time the event streams can yield (the reader drops anything later than
// two days ahead) with sub-second precision.

#include "notification-core/Decoding.h"
#include "platform/Locale.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

using Timestamp = platform::Instant;

// How a writer puts timestamps into text: the archive keeps milliseconds, the dump and
// the exports whole seconds. Both cut the finer digits off (never round), so a time is
// never written as a later second or millisecond than it happened.
enum class DatePrecision { Milliseconds, WholeSeconds };

// "2023-11-14T22:13:20.123Z" or "2023-11-14T22:13:20Z", always in UTC.
std::string formatIso8601(Timestamp t, DatePrecision precision);
// The same text appended to `out`.
void appendIso8601(std::string& out, Timestamp t, DatePrecision precision);

// An internet date-time (RFC 3339): "2023-11-14T22:13:20Z", with or without fractional
// seconds, with "Z" or a numeric offset such as "+08:00". Digits past nanoseconds are
// cut off. None when the text is not such a date.
std::optional<Timestamp> parseIso8601(std::string_view text);

// parseIso8601 as a decoding step: DataCorrupted "bad ISO8601 date: <text>" on failure.
Decoded<Timestamp> decodeIso8601(std::string_view text);

// The instant `seconds` after the Unix epoch, keeping the whole seconds exact (the
// fraction is cut to nanoseconds). Values beyond the range of Timestamp (about the
// years 1678 to 2262) are clamped to it.
Timestamp timestampFromUnixSeconds(double seconds);

// Seconds since the Unix epoch.
double unixSeconds(Timestamp t);

} // namespace pelmora
