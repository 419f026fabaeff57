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
#include <string_view>
#include <vector>

namespace pelmora::biome {

// Appends the events of one stream file's whole contents to `events` and extends
// `uuidMap`, as a fetch does for each file. `now` is the time of the read. `unmapped`
// collects the events a fetch must add to the map afterwards, and `unknownValue` is set
// when the map must instead be filled from all events (see EventNormalizer.cpp).
void normalizeFile(std::string_view bytes, bool isUsage, std::vector<NotificationRecord>& events,
                   UuidTable& uuidMap, Timestamp now, std::vector<std::size_t>& unmapped,
                   bool& unknownValue);

} // namespace pelmora::biome
