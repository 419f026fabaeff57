// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the notification store gets its events: every event the streams hold, read
// afresh at each call, or the reason they could not be read. The application reads the
// streams with BiomeReader; tests give the store scripted reads and errors.

#include "notification-core/BiomeReader.h"

namespace pelmora {

class EventSource {
public:
    virtual ~EventSource() = default;
    virtual FetchResult fetchAllEvents() = 0;
    virtual DBAccessStatus probeAccess() = 0;
};

// BiomeReader over one environment, which the program or the test builds.
class StreamReaderSource final : public EventSource {
public:
    explicit StreamReaderSource(const BiomeReader::Environment& environment)
        : environment_(environment) {}

    FetchResult fetchAllEvents() override { return BiomeReader::fetchAllEvents(environment_); }
    DBAccessStatus probeAccess() override { return BiomeReader::probeAccess(environment_); }

private:
    const BiomeReader::Environment& environment_;
};

} // namespace pelmora
