// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/NotifySettings.h"

namespace pelmora {

// Converts the settings to and from a JSON tree. Writing copies each field under its own key;
// reading goes through the decoding helpers and returns at the first missing or ill-typed member,
// so a caller gets either a complete NotifySettings or one error. Both functions spell out the
// same four keys, so a renamed key has to change in both.
boost::json::value toJson(const NotifySettings& s) {
    boost::json::array muted;
    for (const auto& id : s.mutedBundleIDs)
        muted.emplace_back(id);
    return boost::json::object{{"mutedBundleIDs", std::move(muted)},
                               {"defaultTodayOnly", s.defaultTodayOnly},
                               {"pollIntervalSeconds", s.pollIntervalSeconds},
                               {"showMenuBarCount", s.showMenuBarCount}};
}

Decoded<NotifySettings> decodeSettings(const boost::json::value& value) {
    auto object = decoding::asObject(value, "NotifySettings");
    if (!object)
        return object.error();
    const boost::json::object& o = *object.value();
    NotifySettings s;
    auto muted = decoding::member(o, "mutedBundleIDs");
    if (!muted)
        return muted.error();
    if (!muted.value()->is_array())
        return DecodingError{DecodingError::Kind::TypeMismatch,
                             "Expected to decode Array for key \"mutedBundleIDs\" but found "
                             "another value instead."};
    // An empty array leaves the set empty, and repeats collapse: ["a","b","a"] yields two entries.
    for (const auto& item : muted.value()->get_array()) {
        if (!item.is_string())
            return DecodingError{DecodingError::Kind::TypeMismatch,
                                 "Expected to decode String in \"mutedBundleIDs\" but found "
                                 "another value instead."};
        // Built from pointer and length, so an identifier containing a NUL character is not cut
        // short.
        s.mutedBundleIDs.emplace(item.get_string().data(), item.get_string().size());
    }
    auto today = decoding::boolean(o, "defaultTodayOnly");
    if (!today)
        return today.error();
    // The members are checked in turn, so when both this one and showMenuBarCount are wrong, only
    // this error is reported.
    auto interval = decoding::number(o, "pollIntervalSeconds");
    if (!interval)
        return interval.error();
    auto count = decoding::boolean(o, "showMenuBarCount");
    if (!count)
        return count.error();
    s.defaultTodayOnly = today.value();
    s.pollIntervalSeconds = interval.value();
    s.showMenuBarCount = count.value();
    return s;
}

} // namespace pelmora
