#include "notification-core/EventSource.h"

#include <algorithm>

namespace pelmora {

CachingStreamReader::CachingStreamReader(const BiomeReader::Environment& environment,
                                         const platform::FileStamps& stamps)
    : environment_(environment), stamps_(stamps) {}

DBAccessStatus CachingStreamReader::probeAccess() { return BiomeReader::probeAccess(environment_); }

Result<StreamEvents, StreamReadError> CachingStreamReader::fetchAllEvents() {
    lastDecoded_ = lastReused_ = 0;
    switch (BiomeReader::probeAccess(environment_)) {
    case DBAccessStatus::notFound: return StreamReadError{StreamReadError::noSuchFile};
    case DBAccessStatus::denied: return StreamReadError{StreamReadError::noReadPermission};
    default: break;
    }
    StreamEvents result;
    const Timestamp now = environment_.clock.now();
    std::map<std::string, Decoded> seen;
    const std::string root = BiomeReader::streamsRoot(environment_);
    for (auto stream : BiomeReader::streamNames()) {
        const bool isUsage = stream == "Notification.Usage";
        const std::string folder = root + "/" + std::string(stream) + "/local";
        auto listing = environment_.files.listFolder(folder);
        if (listing.error != 0)
            continue;
        std::sort(listing.names.begin(), listing.names.end());
        for (const auto& name : listing.names) {
            if (name == "tombstone" || name.starts_with('.'))
                continue;
            const std::string path = folder + "/" + name;
            // The stamp comes first: a write between it and the read leaves a stamp
            // that the next call finds changed.
            const auto stamp = stamps_.stamp(path);
            auto cached = cache_.find(path);
            if (stamp && cached != cache_.end() && cached->second.stamp == *stamp) {
                BiomeReader::normalize(cached->second.records, isUsage, result.events,
                                       result.uuidToBundleID, now);
                seen.insert(cache_.extract(cached));
                ++lastReused_;
                continue;
            }
            const auto file = environment_.files.readFile(path);
            if (file.error != 0)
                continue;
            auto records = BiomeReader::parseSegment(file.bytes);
            BiomeReader::normalize(records, isUsage, result.events, result.uuidToBundleID, now);
            ++lastDecoded_;
            if (stamp)
                seen.insert_or_assign(path, Decoded{*stamp, std::move(records)});
        }
    }
    cache_ = std::move(seen);
    for (const auto& e : result.events)
        if (!e.notificationUUID.empty() && e.bundleID != "unknown.app")
            result.uuidToBundleID[e.notificationUUID] = e.bundleID;
    for (auto& e : result.events) {
        if (e.bundleID != "unknown.app")
            continue;
        const auto found = result.uuidToBundleID.find(e.notificationUUID);
        if (found != result.uuidToBundleID.end())
            e.bundleID = found->second;
    }
    // By time, stably; the small keys are sorted and each record is moved once.
    auto& events = result.events;
    const auto earlier = [](const NotificationRecord& a, const NotificationRecord& b) {
        return a.deliveredAt < b.deliveredAt;
    };
    if (!std::is_sorted(events.begin(), events.end(), earlier)) {
        std::vector<std::pair<Timestamp, std::size_t>> order;
        order.reserve(events.size());
        for (std::size_t i = 0; i < events.size(); ++i)
            order.emplace_back(events[i].deliveredAt, i);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<NotificationRecord> sorted;
        sorted.reserve(events.size());
        for (const auto& entry : order)
            sorted.push_back(std::move(events[entry.second]));
        events = std::move(sorted);
    }
    return result;
}

} // namespace pelmora
