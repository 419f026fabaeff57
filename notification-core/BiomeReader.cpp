// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/BiomeReader.h"

#include "notification-core/EventNormalizer.h"
#include "notification-core/SegmentScanner.h"
#include "notification-core/StreamLocation.h"
#include "notification-core/TimeOrder.h"
#include "notification-core/UuidTable.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>

namespace pelmora {

std::string StreamReadError::localizedDescription() const {
    return code == noReadPermission ? "没有读取通知事件流的权限。" : "找不到通知事件流。";
}

namespace BiomeReader {

namespace {

bool isPermissionError(int error) {
    return error == EPERM || error == EACCES;
}

} // namespace

std::string streamsRoot(const Environment& environment) {
    return streamsRootIn(environment.dataFolder);
}

const std::array<std::string_view, 2>& streamNames() {
    static const std::array<std::string_view, 2> names = {"Notification.Delivery",
                                                          "Notification.Usage"};
    return names;
}

namespace {

std::string streamFolder(const Environment& environment, std::string_view stream) {
    return pelmora::streamFolder(environment.dataFolder, stream);
}

} // namespace

bool isStreamFile(std::string_view name) {
    return name != "tombstone" && !name.starts_with('.');
}

DBAccessStatus probeAccess(const Environment& environment) {
    bool readable = false;
    bool sawData = false;
    for (auto stream : streamNames()) {
        const auto listing = environment.files.listFolder(streamFolder(environment, stream));
        if (listing.error == 0) {
            readable = true;
            for (const auto& name : listing.names)
                if (isStreamFile(name))
                    sawData = true;
        } else if (isPermissionError(listing.error)) {
            return DBAccessStatus::denied;
        }
    }
    if (readable)
        return sawData ? DBAccessStatus::granted : DBAccessStatus::notFound;
    // No stream folder: a root that is there but may not be listed is a matter of
    // permission; otherwise nothing was recorded yet.
    return isPermissionError(environment.files.listFolder(streamsRoot(environment)).error)
               ? DBAccessStatus::denied
               : DBAccessStatus::notFound;
}

std::vector<RawRecord> parseSegment(std::string_view bytes) {
    std::vector<RawRecord> records;
    auto collect = [&](const biome::FieldList& fields) { records.push_back(fields.toRecord()); };
    biome::scanSegment(bytes, collect);
    return records;
}

FetchResult fetchAllEvents(const Environment& environment) {
    switch (probeAccess(environment)) {
    case DBAccessStatus::notFound:
        return StreamReadError{StreamReadError::noSuchFile};
    case DBAccessStatus::denied:
        return StreamReadError{StreamReadError::noReadPermission};
    default:
        break;
    }
    StreamEvents result;
    biome::UuidTable uuidMap;
    std::vector<std::size_t> unmapped;
    bool unknownValue = false;
    const Timestamp now = environment.clock.now();
    // One file at a time, each read, scanned and let go before the next: what a read holds
    // at once follows the largest file, not the folder. Nothing kept refers to a file's
    // bytes (the map copies what it keeps, a waiting delivery ends with its file).
    for (auto stream : streamNames()) {
        const bool isUsage = stream == "Notification.Usage";
        const std::string folder = streamFolder(environment, stream);
        auto listing = environment.files.listFolder(folder);
        if (listing.error != 0)
            continue;
        std::sort(listing.names.begin(), listing.names.end());
        for (const auto& name : listing.names) {
            if (!isStreamFile(name))
                continue;
            const auto file = environment.files.readFile(folder + "/" + name, maxStreamFileBytes);
            if (file.error == ELOOP)
                result.skippedLinks.push_back(folder + "/" + name);
            if (file.error != 0)
                continue;
            biome::normalizeFile(file.bytes, isUsage, result.events, uuidMap, now, unmapped,
                                 unknownValue);
        }
    }
    // The map from the events: every event with a UUID and a known application, later
    // ones overwriting earlier ones (see EventNormalizer::collectUnmapped for when the
    // collected events suffice).
    if (unknownValue) {
        for (const auto& e : result.events)
            if (!e.notificationUUID.empty() && e.bundleID != "unknown.app")
                uuidMap.set(e.notificationUUID, e.bundleID);
    } else {
        for (const std::size_t k : unmapped) {
            const auto& e = result.events[k];
            uuidMap.set(e.notificationUUID, e.bundleID);
        }
    }
    for (auto& e : result.events) {
        if (e.bundleID != "unknown.app")
            continue;
        if (const std::string_view* found = uuidMap.find(e.notificationUUID))
            e.bundleID = *found;
    }
    uuidMap.addTo(result.uuidToBundleID);
    // A stable sort by time: deliveries and interactions each come mostly in order.
    std::vector<timeorder::Key> order(result.events.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = {result.events[i].deliveredAt.time_since_epoch().count(), i};
    timeorder::stableSort(order, false);
    bool moved = false;
    for (std::uint32_t i = 0; i < order.size() && !moved; ++i)
        moved = order[i].second != i;
    if (moved) {
        std::vector<NotificationRecord> sorted;
        sorted.reserve(order.size());
        for (const auto& [time, index] : order)
            sorted.push_back(std::move(result.events[index]));
        result.events = std::move(sorted);
    }
    return result;
}

} // namespace BiomeReader

} // namespace pelmora
