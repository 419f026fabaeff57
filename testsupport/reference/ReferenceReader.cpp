// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/reference/ReferenceReader.h"

#include "notification-core/StreamLocation.h"
#include "platform/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace reference {

namespace {

using pelmora::RawRecord;
using Bytes = std::string_view;

// The cast keeps bytes from 0x80 up positive where char is signed, so that tags and lengths
// compare correctly. The caller must keep i below b.size().
std::uint8_t at(Bytes b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]);
}

// The text must be valid UTF-8, as continuation bytes are read without a bounds check;
// parseFields() validates first. As an example, the bytes E2 80 A8 build up 0x2, 0x80 and then
// 0x2028, a line separator.
bool hasLineBreak(std::string_view text) {
    // Decode code points of (already valid) UTF-8 and look for the line breaks.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            len = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        if ((cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029)
            return true;
        i += len;
    }
    return false;
}

// Reads a run of fields in the protobuf wire format, starting at s. Whatever it cannot read ends
// the run but keeps the fields before it; a run of fewer than two fields gives nothing.
std::optional<RawRecord> parseFields(Bytes b, std::size_t s) {
    const std::size_t n = b.size();
    if (s >= n)
        return std::nullopt;
    RawRecord r;
    int count = 0;
    std::size_t pos = s;
    for (;;) {
        const std::uint8_t tag = at(b, pos);
        // A tag is one byte here, so field numbers run from 1 to 15: 0x12 is field 2 with wire
        // type 2.
        if (tag < 8 || tag >= 0x80)
            break;
        const int field = tag >> 3;
        const int wire = tag & 7;
        if (wire == 1) {
            if (n - pos < 9)
                break;
            double d;
            std::memcpy(&d, b.data() + pos + 1, 8);
            r.doubles.push_back({field, d});
            pos += 9;
        } else if (wire == 2) {
            if (pos == n - 1)
                break;
            // The length is a single byte, so a string has 1 to 255 bytes; zero ends the run.
            const std::size_t length = at(b, pos + 1);
            if (length == 0 || pos + 2 + length > n)
                break;
            const std::string_view text = b.substr(pos + 2, length);
            // A string that fails these tests is left out, yet it still counts as a field and the
            // run goes on behind it.
            if (platform::utf8::isValid(text) && !hasLineBreak(text))
                r.strings.push_back({field, text});
            pos += 2 + length;
        } else if (wire == 0) {
            std::uint64_t value = 0;
            std::size_t i = pos + 1;
            int shift = 0;
            bool endBody = false;
            int byteIndex = 0;
            for (;;) {
                // A number cut off by the end of the data is kept with the bits read so far.
                if (i >= n) {
                    break;
                }
                const std::uint8_t byte = at(b, i);
                ++byteIndex;
                // Ten groups of seven bits already cover 64 bits, so a tenth byte that asks for
                // another ends the run and the number is dropped.
                if (byteIndex == 10 && (byte & 0x80)) {
                    endBody = true;
                    break;
                }
                // The lowest seven bits come first: AC 02 gives 44 + (2 << 7) = 300.
                value |= std::uint64_t(byte & 0x7F) << shift;
                shift += 7;
                ++i;
                if (!(byte & 0x80))
                    break;
            }
            if (endBody)
                break;
            r.varints.push_back({field, value});
            pos = i;
        } else {
            break;
        }
        ++count;
        if (count == 24 || pos >= n)
            break;
    }
    if (count < 2)
        return std::nullopt;
    return r;
}

// Finds where parseSegment() goes on after a record. It may pass the point where parseFields()
// stopped: it has no limit of 24 fields, steps over empty strings and consumes a byte that cannot
// be a tag. For p inside the data the result is beyond p, which keeps the scan moving, and it may
// exceed b.size() after a cut-off double.
std::size_t fieldsEnd(Bytes b, std::size_t p) {
    const std::size_t n = b.size();
    for (;;) {
        if (p >= n)
            return p;
        const std::uint8_t tag = at(b, p);
        if (tag < 8 || tag >= 0x80)
            return p + 1;
        const int wire = tag & 7;
        if (wire == 2) {
            if (p + 1 > n - 1)
                return p + 1;
            const std::size_t q = p + 2 + at(b, p + 1);
            if (q > n)
                return p + 2;
            p = q;
        } else if (wire == 1) {
            p += 9;
        } else if (wire == 0) {
            std::size_t i = p + 1;
            while (i < n && (at(b, i) & 0x80))
                ++i;
            if (i >= n)
                return n;
            p = i + 1;
        } else {
            return p + 1;
        }
        if (p >= n)
            return p;
    }
}

// parseSegment() tries many offsets, so a run counts as a record when at least one double passes
// as a time and at least one string was kept.
bool acceptable(const RawRecord& r) {
    bool time = false;
    for (const auto& d : r.doubles)
        if (pelmora::BiomeReader::normalizeEpoch(d.value))
            time = true;
    return time && !r.strings.empty();
}

} // namespace

// The scan position runs from byte 32 to four bytes before the end, though fields may reach into
// those last bytes. Where no record is found it moves on by one byte, so unreadable stretches are
// passed over.
std::vector<RawRecord> parseSegment(std::string_view b) {
    std::vector<RawRecord> records;
    if (b.size() < 41)
        return records;
    const std::size_t end = b.size() - 4;
    std::size_t position = 32;
    while (position < end) {
        if (at(b, position) == 0) {
            while (position < b.size() && at(b, position) == 0)
                ++position;
            if (position >= b.size() || position >= end)
                break;
        }
        bool found = false;
        // Eight bytes on is tried first, so a record there wins over one at the position itself.
        // parseFields() turns down a start beyond the end.
        for (std::size_t start : {position + 8, position}) {
            auto r = parseFields(b, start);
            if (r && acceptable(*r)) {
                records.push_back(std::move(*r));
                position = fieldsEnd(b, start);
                found = true;
                break;
            }
        }
        if (!found)
            ++position;
    }
    return records;
}

namespace {

// Counts characters, not bytes: there must be 36, with dashes at characters 8 and 13 counted from
// zero.
bool literalIsUUID(const std::string& s) {
    std::vector<std::size_t> starts; // byte offset of each character
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts.size() == 36 && s[starts[8]] == '-' && s[starts[13]] == '-';
}

// The size of the number picks its unit: 1700000000000 is divided to 1700000000, 1700000000 stays
// as it is, and 700000000 becomes 1678307200. The first test also turns away zero, negatives and
// NaN.
std::optional<double> literalEpoch(double x) {
    if (!(x > 0) || std::isinf(x) || std::isnan(x))
        return std::nullopt;
    if (x > 1e12)
        return x / 1000;
    if (x > 1.2e9)
        return x;
    return x + 978307200.0;
}

bool hasMarker(const std::string& s) {
    for (const char* m : {"BTMNotificationAgent", "askpermissions", "_SYSTEM_CENTER_",
                          "usernotificationsd", "notificationcenterui"})
        if (s.find(m) != std::string::npos)
            return true;
    return false;
}

// Turns the records of one segment into events, appended in record order. Usage records look
// applications up in map; delivery records fill it. A delivery may be split over two records, the
// UUID first and the application after it, and pending carries the first half to the second.
void literalNormalize(const std::vector<RawRecord>& records, bool isUsage,
                      std::vector<pelmora::NotificationRecord>& events, pelmora::UUIDMap& map,
                      pelmora::Timestamp now) {
    using pelmora::NotificationRecord;
    struct Pending {
        std::string uuid, agent;
        double ts;
    };
    std::optional<Pending> pending;
    const double nowSeconds = pelmora::unixSeconds(now);
    auto secs = [](double t) { return std::to_string(static_cast<long long>(std::trunc(t))); };
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& r = records[index];
        std::optional<double> time;
        for (const auto& d : r.doubles) {
            auto t = literalEpoch(d.value);
            // Takes the first double that is a time less than two days (172800 s) ahead of now;
            // the past has no such bound.
            if (t && *t - nowSeconds < 172800.0) {
                time = t;
                break;
            }
        }
        if (!time)
            continue;
        const double t = *time;
        std::vector<std::string> strings;
        for (const auto& s : r.strings)
            strings.emplace_back(s.value);
        if (isUsage) {
            std::string uuid, agent;
            for (const auto& s : strings)
                if (literalIsUUID(s)) {
                    uuid = s;
                    break;
                }
            for (const auto& s : strings)
                if (!literalIsUUID(s)) {
                    agent = s;
                    break;
                }
            const std::uint64_t code = r.varints.empty() ? 0 : r.varints[0].value;
            // An application known from a delivery with the same UUID goes before the agent string
            // in the record itself.
            std::string bundle = map.count(uuid)  ? map.find(uuid)->second
                                 : !agent.empty() ? agent
                                                  : "unknown.app";
            // The index keeps apart interactions of one segment that share UUID, second and code.
            events.emplace_back("u|" + uuid + "|" + secs(t) + "|" + std::to_string(code) + "|" +
                                    std::to_string(index),
                                std::int64_t(index), bundle, "", uuid, agent,
                                NotificationRecord::Kind::interacted(code),
                                pelmora::timestampFromUnixSeconds(t), now);
            continue;
        }
        const std::string s0 = strings.size() > 0 ? strings[0] : "";
        const std::string s1 = strings.size() > 1 ? strings[1] : "";
        if (literalIsUUID(s0)) {
            // The marker test comes before the dot test, so a dotted name that contains a marker
            // still waits for the record naming the application.
            if (s1.empty() || hasMarker(s1)) {
                pending = Pending{s0, s1, t};
            } else if (s1.find('.') != std::string::npos) {
                map[s0] = s1;
                events.emplace_back("d|" + s0 + "|" + secs(t), std::int64_t(index), s1, "", s0, s1,
                                    NotificationRecord::Kind::delivered(),
                                    pelmora::timestampFromUnixSeconds(t), now);
            } else {
                pending = Pending{s0, s1, t};
            }
            continue;
        }
        std::string uuid, agent = s1;
        // A waiting record is completed by one less than two seconds away: a wait from 100.0 takes
        // 101.9 but not 102.0.
        if (pending && std::abs(t - pending->ts) < 2.0) {
            uuid = pending->uuid;
            if (s1.empty() || s1 == pending->agent)
                agent = pending->agent;
            map[pending->uuid] = s0;
            pending.reset();
        }
        events.emplace_back("d|" + (uuid.empty() ? s0 : uuid) + "|" + secs(t), std::int64_t(index),
                            s0, "", uuid, agent, NotificationRecord::Kind::delivered(),
                            pelmora::timestampFromUnixSeconds(t), now);
    }
    // A half that was still waiting at the end becomes an event with index -1. fetchAllEvents()
    // fills in its application if the UUID is known by then.
    if (pending)
        events.emplace_back("d|" + pending->uuid + "|" + secs(pending->ts), -1, "unknown.app", "",
                            pending->uuid, pending->agent, NotificationRecord::Kind::delivered(),
                            pelmora::timestampFromUnixSeconds(pending->ts), now);
}

} // namespace

// Reads the segments of both streams into one list ordered by time. The clock is read once, so
// that all records are judged against the same moment. A folder or file that cannot be read is
// skipped and the others still count.
pelmora::StreamEvents fetchAllEvents(const pelmora::BiomeReader::Environment& environment) {
    pelmora::StreamEvents result;
    const auto now = environment.clock.now();
    // Delivery goes first, so that its UUIDs are in the map when usage records look them up.
    for (std::string stream : {"Notification.Delivery", "Notification.Usage"}) {
        const std::string folder = pelmora::streamFolder(environment.dataFolder, stream);
        auto listing = environment.files.listFolder(folder);
        if (listing.error)
            continue;
        // Name order makes the result independent of the listing's order, which matters because
        // later files overwrite map entries.
        std::sort(listing.names.begin(), listing.names.end());
        for (const auto& name : listing.names) {
            if (name == "tombstone" || name[0] == '.')
                continue;
            const auto file = environment.files.readFile(folder + "/" + name,
                                                         pelmora::BiomeReader::maxStreamFileBytes);
            if (file.error)
                continue;
            literalNormalize(parseSegment(file.bytes), stream == "Notification.Usage",
                             result.events, result.uuidToBundleID, now);
        }
    }
    // Needs the complete list: an event from a later file or the other stream may name the
    // application that an earlier one lacked. The next loop then fills the gaps.
    for (const auto& e : result.events)
        if (!e.notificationUUID.empty() && e.bundleID != "unknown.app")
            result.uuidToBundleID[e.notificationUUID] = e.bundleID;
    for (auto& e : result.events)
        if (e.bundleID == "unknown.app" && result.uuidToBundleID.count(e.notificationUUID))
            e.bundleID = result.uuidToBundleID.find(e.notificationUUID)->second;
    // Stable, so events with equal times stay in reading order, deliveries before usage.
    std::stable_sort(result.events.begin(), result.events.end(),
                     [](const auto& a, const auto& b) { return a.deliveredAt < b.deliveredAt; });
    return result;
}

} // namespace reference
