// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/EventSource.h"

namespace pelmora {

PollRead EventSource::readForPoll(const UUIDMap& archiveMap) {
    PollRead read;
    FetchResult result = fetchAllEvents();
    if (!result.ok()) {
        read.errorCode = result.error().code;
        return read;
    }
    StreamEvents& streams = result.value();
    // Most polls read the previous poll's events again and perhaps a few new ones after
    // them: only the new ones are named, fixed and merged.
    const std::size_t known = polls_.alreadyMerged(streams, archiveMap);
    read.incoming.assign(streams.events.begin() + std::ptrdiff_t(known), streams.events.end());
    for (const auto& [uuid, bundleID] : streams.uuidToBundleID) {
        auto it = archiveMap.find(uuid);
        if (it == archiveMap.end() || it->second != bundleID)
            read.mapChanges.emplace_back(uuid, bundleID);
    }
    // An unknown-application event takes its application from the map as it will be
    // after the merge: the read's entry, else the archive's.
    for (std::size_t i = 0; i < read.incoming.size(); ++i) {
        const NotificationRecord& e = read.incoming[i];
        if (e.bundleID != PollBookkeeping::unknownBundleID)
            continue;
        if (auto it = streams.uuidToBundleID.find(e.notificationUUID);
            it != streams.uuidToBundleID.end())
            read.bundleFixes.emplace_back(i, it->second);
        else if (auto at = archiveMap.find(e.notificationUUID); at != archiveMap.end())
            read.bundleFixes.emplace_back(i, at->second);
    }
    read.skippedLinks = streams.skippedLinks;
    read.retired = polls_.remember(std::move(streams));
    return read;
}

void EventSource::forgetMerged() {
    polls_.forget();
}

} // namespace pelmora
