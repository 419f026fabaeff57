// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AppTallies: what the application statistics are made from, kept beside the archive's
// records so that a poll's few records update them rather than a walk over the whole
// archive.

#include "notification-core/AppNames.h"
#include "notification-core/AppNoiseStat.h"
#include "notification-core/ArchiveRecords.h"
#include "notification-core/TextHash.h"
#include "notification-core/Timestamp.h"
#include "platform/Locale.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmora {

class AppTallies {
public:
    // Counts every record of `records` afresh; `today` is the start of today.
    void rebuild(const ArchiveRecords& records, Timestamp today);
    // Follows a change of the records that kept their order: counts what left out and
    // what entered in, and finds the ends of an application that lost one.
    void follow(const ArchiveRecords::Change& change, const ArchiveRecords& records,
                Timestamp today);
    // The same figures as pelmora::appStats() over the records: an entry per application
    // with a delivery, named after its oldest delivery, sorted.
    std::vector<AppNoiseStat> stats(const ArchiveRecords& records, AppNames& names,
                                    const platform::Locale& locale) const;

private:
    struct Tally {
        std::int64_t total = 0; // deliveries
        std::int64_t today = 0; // deliveries of today
        std::int64_t interactions = 0;
        // Positions of the newest and the oldest delivery; -1 while there is none.
        std::ptrdiff_t newest = -1;
        std::ptrdiff_t oldest = -1;
    };
    static bool countRecord(Tally& t, const NotificationRecord& r, Timestamp today, int step);

    std::unordered_map<std::string, Tally, TextHash, std::equal_to<>> tallies_;
};

} // namespace pelmora
