// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's settings of the notification application.

#include "notification-core/Decoding.h"

#include <boost/json/value.hpp>

#include <set>
#include <string>

namespace pelmora {

struct NotifySettings {
    std::set<std::string> mutedBundleIDs; // hidden from the lists and counts
    bool defaultTodayOnly = false;        // the today-only filter's state at start
    double pollIntervalSeconds = 3.0;     // between two reads of the event streams
    bool showMenuBarCount = true;         // today's count beside the status icon

    NotifySettings() = default;
    NotifySettings(std::set<std::string> mutedBundleIDs, bool defaultTodayOnly,
                   double pollIntervalSeconds, bool showMenuBarCount)
        : mutedBundleIDs(std::move(mutedBundleIDs)), defaultTodayOnly(defaultTodayOnly),
          pollIntervalSeconds(pollIntervalSeconds), showMenuBarCount(showMenuBarCount) {}

    bool operator==(const NotifySettings&) const = default;
};

// {"mutedBundleIDs":[…],"defaultTodayOnly":…,"pollIntervalSeconds":…,"showMenuBarCount":…};
// every key is required when decoding. The muted set is written in sorted order.
boost::json::value toJson(const NotifySettings& settings);
Decoded<NotifySettings> decodeSettings(const boost::json::value& value);

} // namespace pelmora
