// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One archived notification event: a delivery of a notification or an interaction
// with one. Built by the stream reader, kept in the archive, shown by the views.

#include "notification-core/Decoding.h"
#include "notification-core/Timestamp.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace pelmora {

struct NotificationRecord {
    // Delivered, or interacted with an action code.
    struct Kind {
        enum class Case { delivered, interacted };
        Case kindCase = Case::delivered;
        // The stream's code for the interaction (0 when the record carried none); kept
        // as the stream's unsigned 64-bit value. Always 0 for deliveries.
        std::uint64_t actionCode = 0;

        static Kind delivered() { return {}; }
        static Kind interacted(std::uint64_t actionCode) { return {Case::interacted, actionCode}; }
        bool isInteraction() const { return kindCase == Case::interacted; }
        // The action code belongs to interactions only; deliveries are all alike.
        bool operator==(const Kind& other) const {
            return kindCase == other.kindCase &&
                   (kindCase == Case::delivered || actionCode == other.actionCode);
        }
    };

    std::string id;               // "d|…" for deliveries, "u|…" for interactions
    std::int64_t rowID = 0;       // index among the raw records of its file; -1 if never paired
    std::string bundleID;         // "unknown.app" when the application is not known
    std::string appName;          // empty until the store fills it
    std::string notificationUUID; // 36-character text, or empty
    std::string agent;            // the posting agent as the stream names it; may be empty
    Kind kind;
    Timestamp deliveredAt;
    Timestamp firstSeenAt;

    NotificationRecord() = default;
    NotificationRecord(std::string id, std::int64_t rowID, std::string bundleID,
                       std::string appName, std::string notificationUUID, std::string agent,
                       Kind kind, Timestamp deliveredAt, Timestamp firstSeenAt);

    // appName, bundleID, agent and notificationUUID joined by single spaces (empty parts
    // keep their separators), lower-cased: what the search field matches against.
    std::string searchableText() const;

    bool operator==(const NotificationRecord&) const = default;
};

// JSON forms. The kind is a one-key object: {"delivered":{}} or
// {"interacted":{"actionCode":7}}. Timestamps are ISO 8601 text in UTC at the
// writer's precision; decoding accepts them with or without fractional seconds.
boost::json::value toJson(const NotificationRecord::Kind& kind);
boost::json::value toJson(const NotificationRecord& record, DatePrecision precision);
Decoded<NotificationRecord::Kind> decodeKind(const boost::json::value& value);
Decoded<NotificationRecord> decodeRecord(const boost::json::value& value);

// Mixes the hash of `value` into `seed` (boost::hash_combine's rule).
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace pelmora

template <> struct std::hash<pelmora::NotificationRecord::Kind> {
    std::size_t operator()(const pelmora::NotificationRecord::Kind& kind) const noexcept;
};
template <> struct std::hash<pelmora::NotificationRecord> {
    std::size_t operator()(const pelmora::NotificationRecord& record) const noexcept;
};
