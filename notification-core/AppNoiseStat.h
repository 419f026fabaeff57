// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counters of one application for the statistics lists.

#include "notification-core/Decoding.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace pelmora {

struct AppNoiseStat {
    std::string bundleID;
    std::string appName;
    std::int64_t total = 0;      // its delivery events in the archive
    std::int64_t today = 0;      // its delivery events since local midnight
    std::int64_t interacted = 0; // its interaction events

    AppNoiseStat() = default;
    AppNoiseStat(std::string bundleID, std::string appName, std::int64_t total, std::int64_t today,
                 std::int64_t interacted)
        : bundleID(std::move(bundleID)), appName(std::move(appName)), total(total), today(today),
          interacted(interacted) {}

    // Identity in lists.
    const std::string& id() const { return bundleID; }

    bool operator==(const AppNoiseStat&) const = default;
};

boost::json::value toJson(const AppNoiseStat& stat);
Decoded<AppNoiseStat> decodeNoiseStat(const boost::json::value& value);

} // namespace pelmora

template <> struct std::hash<pelmora::AppNoiseStat> {
    std::size_t operator()(const pelmora::AppNoiseStat& stat) const noexcept;
};
