// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the notification store gets its events: every event the streams hold, or the
// reason they could not be read; and, for each poll, what of them the archive lacks. The
// application reads the streams with BiomeReader, reading again only the files that
// changed (StreamPoller); tests give the store scripted reads and errors, of which each
// poll merges what differs from the last one (PollBookkeeping).

#include "notification-core/BiomeReader.h"
#include "notification-core/PollBookkeeping.h"
#include "notification-core/StreamPoller.h"

namespace pelmora {

class EventSource {
public:
    virtual ~EventSource() = default;
    virtual FetchResult fetchAllEvents() = 0;
    virtual DBAccessStatus probeAccess() = 0;

    // One poll's read: what it brings that the archive, whose UUID map is `archiveMap`,
    // lacks (every event of the first read, and after forgetMerged()). Called on one
    // thread at a time; the store merges every read it is given.
    virtual PollRead readForPoll(const UUIDMap& archiveMap);
    // The archive was emptied: the next read brings every event again.
    virtual void forgetMerged();

private:
    PollBookkeeping polls_;
};

// BiomeReader over one environment, which the program or the test builds.
class StreamReaderSource final : public EventSource {
public:
    explicit StreamReaderSource(const BiomeReader::Environment& environment)
        : environment_(environment), poller_(environment_) {}

    FetchResult fetchAllEvents() override { return BiomeReader::fetchAllEvents(environment_); }
    DBAccessStatus probeAccess() override { return BiomeReader::probeAccess(environment_); }
    PollRead readForPoll(const UUIDMap& archiveMap) override { return poller_.read(archiveMap); }
    void forgetMerged() override { poller_.forgetMerged(); }

private:
    const BiomeReader::Environment& environment_;
    StreamPoller poller_;
};

} // namespace pelmora
