// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How each application interrupts: per application over the last 7 and 30 days, its
// deliveries, the share of them the user clicked or acted on (interactions with code 1
// or 3) and the share dismissed (code 2), its busiest hour and its daily counts; a
// weekday × hour map of every delivery of the 30 days; and the applications that keep
// interrupting without ever being looked at ("从不查看").
//
// Days are local days: the 30 day starts come from the locale once, and every record is
// placed among them by a binary search, so 30,000 records cost 31 locale calls. The hour
// is counted from the start of the record's day, which on a day with a clock change
// puts the hours after the change one off.
//
// Shares count interaction records by their own time, so a delivery on the window's
// first day clicked the day before it is not counted; a share never exceeds 1.

#include "notification-core/ArchiveRecords.h"
#include "notification-core/NotificationRecord.h"
#include "platform/Locale.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

inline constexpr int statsDays = 30;
// Deliveries within 30 days from which an application without any click or action is
// listed as never looked at.
inline constexpr std::int64_t neverViewedMinimum = 10;

struct AppWindowFigures {
    std::int64_t deliveries = 0;
    std::int64_t acted = 0;     // interactions with code 1 or 3
    std::int64_t dismissed = 0; // interactions with code 2
    double actedShare() const;
    double dismissedShare() const;
    bool operator==(const AppWindowFigures&) const = default;
};

struct AppInterruption {
    std::string bundleID;
    std::string appName;    // the first non-empty name its records give, in record order
    AppWindowFigures week;  // the last 7 local days, today included
    AppWindowFigures month; // the last 30
    int busiestHour = -1;   // 0..23 over the 30 days; the earliest of equals; -1 without deliveries
    std::array<std::int64_t, statsDays> daily{}; // deliveries per day, oldest first
    bool operator==(const AppInterruption&) const = default;
};

struct InterruptionStats {
    // Every application with a delivery within 30 days, most deliveries first (then by
    // bundle id).
    std::vector<AppInterruption> apps;
    // Deliveries of the 30 days by local weekday (0 Monday … 6 Sunday) and hour.
    std::array<std::array<std::int64_t, 24>, 7> heat{};
    // Bundle ids with at least neverViewedMinimum deliveries in 30 days and no click or
    // action, in the order of `apps`.
    std::vector<std::string> neverViewed;
    bool operator==(const InterruptionStats&) const = default;
};

// The figures of `records` (any order) as of `now`.
InterruptionStats interruptionStats(const std::vector<NotificationRecord>& records, Timestamp now,
                                    const platform::Locale& locale);
// The same over shared records (a snapshot of the archive taken on the GUI thread).
InterruptionStats interruptionStats(const std::vector<RecordRef>& records, Timestamp now,
                                    const platform::Locale& locale);

// Deliveries from `from` (inclusive) to `to` (exclusive) per application: what arrived
// while quiet was on. Most first, then by bundle id.
struct MissedCount {
    std::string bundleID;
    std::string appName; // the first non-empty name its deliveries give
    std::int64_t count = 0;
    bool operator==(const MissedCount&) const = default;
};
std::vector<MissedCount> missedBetween(const std::vector<RecordRef>& records, Timestamp from,
                                       Timestamp to);

} // namespace pelmora
