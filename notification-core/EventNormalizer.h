// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// EventNormalizer: turns the records of one stream file into notification events, by
// position and shape: the first time that is plausible, a UUID, the application or the
// agent that sent it, and for interactions the action code.

#include "notification-core/NotificationRecord.h"
#include "notification-core/SegmentScanner.h"
#include "notification-core/Timestamp.h"
#include "notification-core/UuidTable.h"

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace pelmora::biome {

// What of a file's record times decided its events: the latest time taken and the earliest
// passed over for lying more than two days ahead of the read. Read at another time, the
// file gives the same events as long as the first is still taken and the second still
// passed over (stillHolds).
struct TimeWindow {
    double latestTaken = -std::numeric_limits<double>::infinity();
    double earliestRefused = std::numeric_limits<double>::infinity();

    bool stillHolds(double nowSeconds) const;
};

// Appends the events of one stream file's whole contents to `events` and extends
// `uuidMap`, as a fetch does for each file. `now` is the time of the read. `unmapped`
// collects the events a fetch must add to the map afterwards, and `unknownValue` is set
// when the map must instead be filled from all events (see EventNormalizer.cpp).
void normalizeFile(std::string_view bytes, bool isUsage, std::vector<NotificationRecord>& events,
                   UuidTable& uuidMap, Timestamp now, std::vector<std::size_t>& unmapped,
                   bool& unknownValue, TimeWindow* window = nullptr);

} // namespace pelmora::biome
