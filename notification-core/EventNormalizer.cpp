// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/EventNormalizer.h"

#include "notification-core/BiomeReader.h"
#include "notification-core/ByteLanes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace pelmora::biome {

namespace {

using BiomeReader::isUUID;
using BiomeReader::normalizeEpoch;

constexpr double twoDays = 172'800.0;

// The one test of a record time against the time of the read.
bool takenAt(double t, double nowSeconds) {
    return t - nowSeconds < twoDays;
}

const std::array<std::string_view, 5> systemAgentMarkers = {
    "BTMNotificationAgent", "askpermissions", "_SYSTEM_CENTER_", "usernotificationsd",
    "notificationcenterui"};

bool namesSystemAgent(std::string_view s) {
    for (auto marker : systemAgentMarkers)
        if (s.find(marker) != std::string_view::npos)
            return true;
    return false;
}

void appendNumber(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// Whole seconds since the Unix epoch, truncated toward zero. The reader only passes
// times between 2001 and two days from now, which fit easily.
std::int64_t wholeSeconds(double t) {
    return std::int64_t(std::trunc(t));
}

std::string deliveryID(std::string_view key, double t) {
    std::string id;
    id.reserve(3 + key.size() + 12);
    id += "d|";
    id += key;
    id += '|';
    appendNumber(id, wholeSeconds(t));
    return id;
}

// The result's own map as the normaliser sees it (the fetch gives it a UuidTable&).
struct DirectMap {
    UUIDMap& map;
    const std::string* find(std::string_view key) const {
        const auto found = map.find(key);
        return found == map.end() ? nullptr : &found->second;
    }
    void set(std::string_view key, std::string_view value) const { assign(map, key, value); }
};

// Turns the raw records of one file, one after another, into events (see normalize).
template <class Map> class EventNormalizer {
public:
    EventNormalizer(bool isUsage, std::vector<NotificationRecord>& events, Map uuidMap,
                    Timestamp now)
        : isUsage_(isUsage), events_(events), uuidMap_(uuidMap), now_(now),
          nowSeconds_(unixSeconds(now)) {}

    // Filling the map from all events afterwards (each event with a UUID and a known
    // application, in list order) mostly repeats what reading them did: every delivery
    // that names an application for a UUID put that very entry into the map when it was
    // read, and deliveries are all read before interactions. What it adds are the
    // interactions whose UUID was not in the map when they were read and whose
    // application is known: these are collected here. The one thing it can undo is an
    // entry whose value is literally "unknown.app" (which the filling skips, so an earlier
    // event's entry wins): when one was made, `unknownValue` is set and the caller fills
    // the map from all events.
    void collectUnmapped(std::vector<std::size_t>* unmapped, bool* unknownValue) {
        unmapped_ = unmapped;
        unknownValue_ = unknownValue;
    }
    void watchTimes(TimeWindow* window) { window_ = window; }

    void add(const FieldList& record) {
        const std::size_t index = index_++;
        std::optional<double> time;
        for (std::size_t k = 0; k < record.doubleCount; ++k) {
            const auto t = normalizeEpoch(record.doubles[k].value);
            if (!t)
                continue;
            if (takenAt(*t, nowSeconds_)) {
                time = t;
                break;
            }
            if (window_)
                window_->earliestRefused = std::min(window_->earliestRefused, *t);
        }
        if (!time)
            return;
        if (window_)
            window_->latestTaken = std::max(window_->latestTaken, *time);
        if (isUsage_)
            addUsage(record, index, *time);
        else
            addDelivery(record, index, *time);
    }

    // After the last record of the file: a delivery still waiting is given up as unknown.
    void finish() {
        if (pending_)
            events_.emplace_back(deliveryID(pending_->uuid, pending_->ts), -1, "unknown.app",
                                 std::string(), std::string(pending_->uuid),
                                 std::string(pending_->agent),
                                 NotificationRecord::Kind::delivered(),
                                 timestampFromUnixSeconds(pending_->ts), now_);
        pending_.reset();
    }

private:
    void addUsage(const FieldList& record, std::size_t index, double t) {
        std::string_view uuid, agent;
        bool haveUUID = false, haveAgent = false;
        for (std::size_t k = 0; k < record.stringCount && !(haveUUID && haveAgent); ++k) {
            const std::string_view s = record.strings[k].value;
            if (isUUID(s)) {
                if (!haveUUID)
                    uuid = s;
                haveUUID = true;
            } else {
                if (!haveAgent)
                    agent = s;
                haveAgent = true;
            }
        }
        const std::uint64_t actionCode = record.varintCount ? record.varints[0].value : 0;
        std::string bundleID;
        const auto* mapped = haveUUID ? uuidMap_.find(uuid) : nullptr;
        if (mapped)
            bundleID = *mapped;
        else if (!agent.empty())
            bundleID = agent;
        else
            bundleID = "unknown.app";
        if (unmapped_ && haveUUID && !mapped && bundleID != "unknown.app")
            unmapped_->push_back(events_.size());
        std::string id;
        id.reserve(3 * 20 + uuid.size() + 6);
        id += "u|";
        id += uuid;
        id += '|';
        appendNumber(id, wholeSeconds(t));
        id += '|';
        appendNumber(id, actionCode);
        id += '|';
        appendNumber(id, std::uint64_t(index));
        events_.emplace_back(std::move(id), std::int64_t(index), std::move(bundleID), std::string(),
                             std::string(uuid), std::string(agent),
                             NotificationRecord::Kind::interacted(actionCode),
                             timestampFromUnixSeconds(t), now_);
    }

    void addDelivery(const FieldList& record, std::size_t index, double t) {
        const std::string_view s0 =
            record.stringCount > 0 ? record.strings[0].value : std::string_view();
        const std::string_view s1 =
            record.stringCount > 1 ? record.strings[1].value : std::string_view();
        if (isUUID(s0)) {
            if (!s1.empty() && !namesSystemAgent(s1) && s1.find('.') != std::string_view::npos) {
                remember(s0, s1);
                events_.emplace_back(deliveryID(s0, t), std::int64_t(index), std::string(s1),
                                     std::string(), std::string(s0), std::string(s1),
                                     NotificationRecord::Kind::delivered(),
                                     timestampFromUnixSeconds(t), now_);
            } else {
                // A system agent, or no application named yet: wait for the record that
                // names it. A delivery already waiting is dropped.
                pending_ = Pending{s0, s1, t};
            }
            return;
        }
        std::string_view uuid;
        std::string_view agent = s1;
        if (pending_ && std::fabs(t - pending_->ts) < 2.0) {
            uuid = pending_->uuid;
            if (s1.empty() || s1 == pending_->agent)
                agent = pending_->agent;
            remember(pending_->uuid, s0);
            pending_.reset();
        }
        events_.emplace_back(deliveryID(uuid.empty() ? s0 : uuid, t), std::int64_t(index),
                             std::string(s0), std::string(), std::string(uuid), std::string(agent),
                             NotificationRecord::Kind::delivered(), timestampFromUnixSeconds(t),
                             now_);
    }

    void remember(std::string_view uuid, std::string_view bundleID) {
        uuidMap_.set(uuid, bundleID);
        if (unknownValue_ && bundleID == "unknown.app")
            *unknownValue_ = true;
    }

    struct Pending { // views into the file's bytes, which outlive the file's reading
        std::string_view uuid;
        std::string_view agent;
        double ts = 0;
    };

    bool isUsage_;
    std::vector<NotificationRecord>& events_;
    Map uuidMap_;
    Timestamp now_;
    double nowSeconds_;
    std::size_t index_ = 0;
    std::optional<Pending> pending_;
    std::vector<std::size_t>* unmapped_ = nullptr;
    bool* unknownValue_ = nullptr;
    TimeWindow* window_ = nullptr;
};

} // namespace

bool TimeWindow::stillHolds(double nowSeconds) const {
    // The test is monotonic in both times, so the two extremes stand for all of them.
    return (latestTaken == -std::numeric_limits<double>::infinity() ||
            takenAt(latestTaken, nowSeconds)) &&
           (earliestRefused == std::numeric_limits<double>::infinity() ||
            !takenAt(earliestRefused, nowSeconds));
}

void normalizeFile(std::string_view bytes, bool isUsage, std::vector<NotificationRecord>& events,
                   UuidTable& uuidMap, Timestamp now, std::vector<std::size_t>& unmapped,
                   bool& unknownValue, TimeWindow* window) {
    // Records go straight from the scanner into events, without being kept.
    EventNormalizer<UuidTable&> normalizer(isUsage, events, uuidMap, now);
    normalizer.collectUnmapped(&unmapped, &unknownValue);
    normalizer.watchTimes(window);
    auto sink = [&](const FieldList& record) { normalizer.add(record); };
    scanSegment(bytes, sink);
    normalizer.finish();
}

} // namespace pelmora::biome

namespace pelmora::BiomeReader {

using biome::highBits;
using biome::isContinuation;
using biome::load64;

bool isUUID(std::string_view s) {
    if (s.size() < 36 || s.size() > 36 * 4)
        return false;
    if (s.size() == 36) {
        // 36 bytes are 36 characters only when all of them are ASCII.
        const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
        const std::uint64_t high =
            (load64(b) | load64(b + 8) | load64(b + 16) | load64(b + 24) | load64(b + 28)) &
            highBits;
        return high == 0 && s[8] == '-' && s[13] == '-';
    }
    // Characters, not bytes: count code points and find the 9th and 14th.
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (isContinuation(c))
            continue;
        if ((count == 8 || count == 13) && c != '-')
            return false;
        if (++count > 36)
            return false;
    }
    return count == 36;
}

std::optional<double> normalizeEpoch(double x) {
    if (!(x > 0) || !std::isfinite(x))
        return std::nullopt;
    if (x > 1e12)
        return x / 1000.0;
    if (x > 1.2e9)
        return x;
    return x + 978'307'200.0; // 2001-01-01 00:00:00 UTC
}

void normalize(const std::vector<RawRecord>& records, bool isUsage,
               std::vector<NotificationRecord>& events, UUIDMap& uuidMap, Timestamp now) {
    biome::EventNormalizer<biome::DirectMap> normalizer(isUsage, events, biome::DirectMap{uuidMap},
                                                        now);
    for (const auto& record : records)
        normalizer.add(biome::FieldList::of(record));
    normalizer.finish();
}

} // namespace pelmora::BiomeReader
