// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/NotificationRecord.h"

#include "platform/Text.h"

namespace pelmora {

// Builds notification records, converts them to and from JSON, derives the text they are searched
// by and hashes them. The JSON functions mirror each other: each record field written has a
// required counterpart on the reading side, with the kind handled by a pair of its own, so a
// change to a key must be made in both. Decoding returns the first error as a value and hands out
// no half-filled record. The hashes cover the same nine fields as the JSON form. None of the
// functions keeps state between calls.
NotificationRecord::NotificationRecord(std::string id, std::int64_t rowID, std::string bundleID,
                                       std::string appName, std::string notificationUUID,
                                       std::string agent, Kind kind, Timestamp deliveredAt,
                                       Timestamp firstSeenAt)
    : id(std::move(id)), rowID(rowID), bundleID(std::move(bundleID)), appName(std::move(appName)),
      notificationUUID(std::move(notificationUUID)), agent(std::move(agent)), kind(kind),
      deliveredAt(deliveredAt), firstSeenAt(firstSeenAt) {}

// Joins four fields with spaces, which keep the end of one from running into the start of the
// next, and lowers the case. The name "Chat", bundle id "org.Chat", agent "A" and UUID "1F" give
// "chat org.chat a 1f".
std::string NotificationRecord::searchableText() const {
    std::string joined;
    // The 3 is for the three separating spaces.
    joined.reserve(appName.size() + bundleID.size() + agent.size() + notificationUUID.size() + 3);
    joined += appName;
    joined += ' ';
    joined += bundleID;
    joined += ' ';
    joined += agent;
    joined += ' ';
    joined += notificationUUID;
    // Most identifiers are ASCII; only the rest needs the Unicode tables.
    bool ascii = true;
    for (char& c : joined) {
        // char may be signed, in which case bytes from 0x80 up are negative; without the cast the
        // comparison would not find them.
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // One byte outside ASCII sends the whole text this way, since the loop below changes A to Z
    // only and would leave a letter such as "É" as it is.
    if (!ascii)
        return platform::text::lowercased(joined);
    for (char& c : joined)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return joined;
}

// An object with a single key that names the case: {"delivered":{}} or
// {"interacted":{"actionCode":3}}. decodeKind relies on exactly this shape.
boost::json::value toJson(const NotificationRecord::Kind& kind) {
    boost::json::object o;
    if (kind.isInteraction())
        o["interacted"] = boost::json::object{{"actionCode", kind.actionCode}};
    else
        o["delivered"] = boost::json::object();
    return o;
}

boost::json::value toJson(const NotificationRecord& r, DatePrecision precision) {
    boost::json::object o;
    // One slot for each of the nine keys below.
    o.reserve(9);
    o["id"] = r.id;
    o["rowID"] = r.rowID;
    o["bundleID"] = r.bundleID;
    o["appName"] = r.appName;
    o["notificationUUID"] = r.notificationUUID;
    o["agent"] = r.agent;
    o["kind"] = toJson(r.kind);
    // The caller's precision applies to both times. Whole seconds drop the fraction, so a record
    // written that way may not compare equal once read back.
    o["deliveredAt"] = formatIso8601(r.deliveredAt, precision);
    o["firstSeenAt"] = formatIso8601(r.firstSeenAt, precision);
    return o;
}

// Takes the case from the key and, for an interaction only, the code from the object under it.
Decoded<NotificationRecord::Kind> decodeKind(const boost::json::value& value) {
    auto object = decoding::asObject(value, "NotificationRecord.Kind");
    if (!object)
        return object.error();
    const boost::json::object& o = *object.value();
    // Exactly one key, and it must name a case.
    const bool isDelivered = o.size() == 1 && o.contains("delivered");
    const bool isInteracted = o.size() == 1 && o.contains("interacted");
    if (!isDelivered && !isInteracted)
        return DecodingError{DecodingError::Kind::TypeMismatch,
                             "Invalid number of keys found, expected one."};
    const auto& payload = o.begin()->value();
    // The value must be an object for a delivery too, though its content is not looked at.
    auto fields = decoding::asObject(payload, isDelivered ? "delivered" : "interacted");
    if (!fields)
        return fields.error();
    if (isDelivered)
        return NotificationRecord::Kind::delivered();
    auto code = decoding::uint64(*fields.value(), "actionCode");
    if (!code)
        return code.error();
    return NotificationRecord::Kind::interacted(code.value());
}

// All nine keys are required. They are checked in the order of the code, so a record with several
// faults reports the first of them.
Decoded<NotificationRecord> decodeRecord(const boost::json::value& value) {
    auto object = decoding::asObject(value, "NotificationRecord");
    if (!object)
        return object.error();
    const boost::json::object& o = *object.value();
    NotificationRecord r;
    // Returns the error, or nothing on success, so that each field below takes one test and one
    // return. `into` is changed only on success.
    auto text = [&](std::string_view key, std::string& into) -> std::optional<DecodingError> {
        auto s = decoding::string(o, key);
        if (!s)
            return s.error();
        into = std::move(s).value();
        return std::nullopt;
    };
    // Works like `text`, with a type check of its own, because the string is parsed where it lies
    // in the JSON tree instead of being copied out first.
    auto date = [&](std::string_view key, Timestamp& into) -> std::optional<DecodingError> {
        auto s = decoding::member(o, key);
        if (!s)
            return s.error();
        if (!s.value()->is_string())
            return DecodingError{DecodingError::Kind::TypeMismatch,
                                 "Expected to decode String for key \"" + std::string(key) +
                                     "\" but found another value instead."};
        const auto& str = s.value()->get_string();
        auto t = decodeIso8601(std::string_view(str.data(), str.size()));
        if (!t)
            return t.error();
        into = t.value();
        return std::nullopt;
    };
    if (auto e = text("id", r.id))
        return *e;
    auto rowID = decoding::int64(o, "rowID");
    if (!rowID)
        return rowID.error();
    r.rowID = rowID.value();
    if (auto e = text("bundleID", r.bundleID))
        return *e;
    if (auto e = text("appName", r.appName))
        return *e;
    if (auto e = text("notificationUUID", r.notificationUUID))
        return *e;
    if (auto e = text("agent", r.agent))
        return *e;
    auto kind = decoding::member(o, "kind");
    if (!kind)
        return kind.error();
    // The kind's own error is passed on unchanged, without naming the record it came from.
    auto decodedKind = decodeKind(*kind.value());
    if (!decodedKind)
        return decodedKind.error();
    r.kind = decodedKind.value();
    if (auto e = date("deliveredAt", r.deliveredAt))
        return *e;
    if (auto e = date("firstSeenAt", r.firstSeenAt))
        return *e;
    return r;
}

} // namespace pelmora

// The action code is mixed in for interactions only, so deliveries hash alike whatever their code
// holds.
std::size_t std::hash<pelmora::NotificationRecord::Kind>::operator()(
    const pelmora::NotificationRecord::Kind& kind) const noexcept {
    std::size_t seed = std::hash<int>()(int(kind.kindCase));
    if (kind.isInteraction())
        pelmora::hashCombine(seed, std::hash<std::uint64_t>()(kind.actionCode));
    return seed;
}

// Each value is mixed into the running seed in turn. Equal records must hash equally, so a field
// left out of the comparison must be left out here too, while one missing here costs only more
// collisions.
std::size_t std::hash<pelmora::NotificationRecord>::operator()(
    const pelmora::NotificationRecord& r) const noexcept {
    std::hash<std::string> text;
    std::size_t seed = text(r.id);
    pelmora::hashCombine(seed, std::hash<std::int64_t>()(r.rowID));
    pelmora::hashCombine(seed, text(r.bundleID));
    pelmora::hashCombine(seed, text(r.appName));
    pelmora::hashCombine(seed, text(r.notificationUUID));
    pelmora::hashCombine(seed, text(r.agent));
    pelmora::hashCombine(seed, std::hash<pelmora::NotificationRecord::Kind>()(r.kind));
    // The times are hashed by their tick counts, as plain integers.
    pelmora::hashCombine(seed, std::hash<std::int64_t>()(r.deliveredAt.time_since_epoch().count()));
    pelmora::hashCombine(seed, std::hash<std::int64_t>()(r.firstSeenAt.time_since_epoch().count()));
    return seed;
}
