// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StreamPoller: the notification store's reads of the event streams, one per poll, each
// giving what the archive lacks. A stream file whose identity, size and times are those
// of the last poll is not read again: its events are kept from the read before, held
// compactly (strings once, in a pool of the poller's own), and a poll in which no file
// changed gives nothing to merge at all.
//
// Every poll gives the archive exactly what merging a whole read of the streams
// (BiomeReader::fetchAllEvents) would: the events of the files read again, and of any
// file whose events now come out named differently (the UUID maps changed), in the order
// of a whole read, with the map entries and application fixes the store applies; every
// event is given again after a clearing, and whenever an event id is found in two files
// (in this read or the last), where the order of the whole read decides which one wins.
//
// One poller per store; read() and forgetMerged() are called on one thread at a time.

#include "notification-core/BiomeReader.h"
#include "notification-core/EventNormalizer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// One poll's read, with what it brings that the archive lacks.
struct PollRead {
    // 0, or why the streams could not be read (StreamReadError's codes).
    int errorCode = 0;
    // No stream file changed since the last read: nothing to merge or publish.
    bool unchanged = false;
    // The events not yet merged, in read order, their bundle identifiers as read.
    std::vector<NotificationRecord> incoming;
    // Entries of the read's UUID map that the archive's lacks or gives otherwise.
    std::vector<std::pair<std::string, std::string>> mapChanges;
    // The bundle identifiers of the incoming unknown-application events, by position.
    std::vector<std::pair<std::size_t, std::string>> bundleFixes;
    std::vector<std::string> skippedLinks;
    // A read let go, to be freed outside the poll.
    std::optional<StreamEvents> retired;

    bool ok() const { return errorCode == 0; }
};

class StreamPoller {
public:
    explicit StreamPoller(const BiomeReader::Environment& environment);
    ~StreamPoller();
    StreamPoller(const StreamPoller&) = delete;
    StreamPoller& operator=(const StreamPoller&) = delete;

    // Reads what changed; `archiveMap` is the archive's UUID map, which the store changes
    // only by the mapChanges of the reads it merges.
    PollRead read(const UUIDMap& archiveMap);
    // The archive was emptied: the next read gives every event again.
    void forgetMerged() { mergeAll_ = true; }

    // Every event of the streams as BiomeReader::fetchAllEvents gives them, handed to
    // `each` one at a time in its order (the record is reused), after `begin` was given
    // their count and the size of the read's UUID map; 0, or the error code of the probe.
    // What is held meanwhile is the events compactly and one file's bytes at a time.
    int readWhole(const std::function<void(std::size_t count, std::size_t mapCount)>& begin,
                  const std::function<void(const NotificationRecord&)>& each,
                  std::vector<std::string>& skippedLinks);

    // How many files the last read read (rather than kept), for tests and benchmarks.
    std::size_t filesReadLastTime() const { return filesRead_; }

    struct Cache;

private:
    struct Naming;
    int probe() const;
    // Brings the kept files up to date with the folders; true when any gives other
    // events than before.
    bool refresh(Timestamp now, std::vector<std::string>& skippedLinks);
    Naming name(const UUIDMap& archiveMap);
    bool idInTwoFiles() const;
    // Hands `each` the events of the files to merge (all with `everything`), in the
    // order of a whole read, with their applications as named and as the archive's map
    // makes them; `begin` first gets their count.
    std::size_t
    visit(const Naming& naming, bool everything, Timestamp now,
          const std::function<void(std::size_t)>& begin,
          const std::function<void(NotificationRecord&, std::uint32_t, std::uint32_t)>& each);

    const BiomeReader::Environment& environment_;
    std::unique_ptr<Cache> cache_;
    bool mergeAll_ = true;
    bool sharedIDs_ = false; // the last read had an event id in two files
    std::size_t filesRead_ = 0;
};

} // namespace pelmora
