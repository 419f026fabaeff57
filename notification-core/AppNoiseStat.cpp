// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/AppNoiseStat.h"

#include "notification-core/NotificationRecord.h"

namespace pelmora {

// Carries one application's counters to JSON and back, and hashes them for unordered containers.
// The keys written here are the ones decodeNoiseStat() asks for, so a key renamed on one side
// alone breaks the round trip.
boost::json::value toJson(const AppNoiseStat& s) {
    return boost::json::object{{"bundleID", s.bundleID},
                               {"appName", s.appName},
                               {"total", s.total},
                               {"today", s.today},
                               {"interacted", s.interacted}};
}

// Fields are read in a fixed order and the first failure is returned: when both appName and total
// are bad, the error is the one for appName. No partly filled value ever comes out.
Decoded<AppNoiseStat> decodeNoiseStat(const boost::json::value& value) {
    auto object = decoding::asObject(value, "AppNoiseStat");
    if (!object)
        return object.error();
    const boost::json::object& o = *object.value();
    auto bundleID = decoding::string(o, "bundleID");
    if (!bundleID)
        return bundleID.error();
    auto appName = decoding::string(o, "appName");
    if (!appName)
        return appName.error();
    auto total = decoding::int64(o, "total");
    if (!total)
        return total.error();
    auto today = decoding::int64(o, "today");
    if (!today)
        return today.error();
    auto interacted = decoding::int64(o, "interacted");
    if (!interacted)
        return interacted.error();
    return AppNoiseStat(std::move(bundleID).value(), std::move(appName).value(), total.value(),
                        today.value(), interacted.value());
}

} // namespace pelmora

std::size_t
std::hash<pelmora::AppNoiseStat>::operator()(const pelmora::AppNoiseStat& s) const noexcept {
    // Covers the same five fields that operator== compares, so equal values hash alike; a field
    // that equality ignores must not be added here.
    std::size_t seed = std::hash<std::string>()(s.bundleID);
    pelmora::hashCombine(seed, std::hash<std::string>()(s.appName));
    pelmora::hashCombine(seed, std::hash<std::int64_t>()(s.total));
    pelmora::hashCombine(seed, std::hash<std::int64_t>()(s.today));
    pelmora::hashCombine(seed, std::hash<std::int64_t>()(s.interacted));
    return seed;
}
