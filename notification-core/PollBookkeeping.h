// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PollBookkeeping: what the notification store remembers of its last successful read of
// the event streams, to tell which events of the next read it has merged already.
//
// The streams only grow between two reads (apart from the time each event was first
// seen), so a read usually begins with every event of the previous read, unchanged, and
// perhaps a few new ones after them. Those leading events come out of naming and fixing
// exactly as they did last time, and merging them again changes nothing, as long as the
// archive's UUID map still names the applications of its unknown-application events as
// it did: only the events after them need to be named, fixed and merged.

#include "notification-core/BiomeReader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class PollBookkeeping {
public:
    // The bundle identifier of events whose application the stream did not name; such an
    // event is named through the UUID map.
    static constexpr std::string_view unknownBundleID = "unknown.app";

    // How many events of `read`, from the start, are already merged into the archive
    // whose UUID map is `archiveMap` (before `read`'s map is copied into it): every
    // event of the last read, when they begin `read` unchanged apart from firstSeenAt
    // times no earlier and `read`'s map gives every unknown-application event of the
    // last read the application the archive's map gives it (or leaves it alone);
    // otherwise 0. Always 0 when nothing is remembered.
    std::size_t alreadyMerged(const StreamEvents& read, const UUIDMap& archiveMap) const;

    // Remembers `read` as the last read, all of it now merged; gives back the read it
    // replaces, for the caller to free when it suits.
    std::optional<StreamEvents> remember(StreamEvents read);
    // Forgets the last read, so that every event of the next one is merged again (the
    // archive was cleared); gives it back like remember().
    std::optional<StreamEvents> forget();

    bool remembers() const { return lastRead_.has_value(); }

private:
    bool leadsUnchanged(const std::vector<NotificationRecord>& events) const;
    bool namesUnchanged(const UUIDMap& readMap, const UUIDMap& archiveMap) const;

    // The last successful read, as read (before naming and fixing).
    std::optional<StreamEvents> lastRead_;
    // The UUIDs of its unknown-application events, the only events that read the map.
    std::vector<std::string> lastUnknownUUIDs_;
};

} // namespace pelmora
