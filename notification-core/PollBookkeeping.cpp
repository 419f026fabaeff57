// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/PollBookkeeping.h"

#include <utility>

namespace pelmora {

// Decides how much of a new read can be skipped by comparing it with the previous one. remember()
// stores a read together with the UUIDs of its unnamed events, and alreadyMerged() consults both.
// The answer is all or nothing: five remembered events give 5 or 0. Ask before passing the same
// read to remember(), which replaces what the comparison rests on. The test of lastRead_ has to
// come first, because leadsUnchanged() dereferences it.
std::size_t PollBookkeeping::alreadyMerged(const StreamEvents& read,
                                           const UUIDMap& archiveMap) const {
    if (!lastRead_ || !namesUnchanged(read.uuidToBundleID, archiveMap) ||
        !leadsUnchanged(read.events))
        return 0;
    return lastRead_->events.size();
}

bool PollBookkeeping::leadsUnchanged(const std::vector<NotificationRecord>& events) const {
    const auto& last = lastRead_->events;
    if (last.size() > events.size())
        return false;
    for (std::size_t i = 0; i < last.size(); ++i) {
        const NotificationRecord& a = last[i];
        const NotificationRecord& b = events[i];
        // Compared field by field because the record's own operator== would also demand an equal
        // firstSeenAt, which may move later between reads; only an earlier one counts as a change.
        if (b.firstSeenAt < a.firstSeenAt || a.deliveredAt != b.deliveredAt || a.id != b.id ||
            a.rowID != b.rowID || a.bundleID != b.bundleID || a.appName != b.appName ||
            a.notificationUUID != b.notificationUUID || a.agent != b.agent || !(a.kind == b.kind))
            return false;
    }
    return true;
}

bool PollBookkeeping::namesUnchanged(const UUIDMap& readMap, const UUIDMap& archiveMap) const {
    for (const auto& uuid : lastUnknownUUIDs_) {
        const auto incoming = readMap.find(uuid);
        if (incoming == readMap.end())
            continue; // the archive's map keeps its entry
        const auto current = archiveMap.find(uuid);
        if (current == archiveMap.end() || current->second != incoming->second)
            return false;
    }
    return true;
}

std::optional<StreamEvents> PollBookkeeping::remember(StreamEvents read) {
    // Rebuilt from `read` before it is moved away below, so the list and lastRead_ describe the
    // same read.
    lastUnknownUUIDs_.clear();
    for (const auto& e : read.events)
        if (e.bundleID == unknownBundleID && !e.notificationUUID.empty())
            lastUnknownUUIDs_.push_back(e.notificationUUID);
    return std::exchange(lastRead_, std::move(read));
}

std::optional<StreamEvents> PollBookkeeping::forget() {
    lastUnknownUUIDs_.clear();
    return std::exchange(lastRead_, std::nullopt);
}

} // namespace pelmora
