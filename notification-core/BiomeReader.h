// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BiomeReader: finds the notification event streams, tells whether they can be read,
// and turns every record in them into a NotificationRecord.
//
// The streams are two folders of segment files, "Notification.Delivery" and
// "Notification.Usage", under <data folder>/Pelmora/streams/<stream>/local (see
// StreamLocation.h), where pelmora-recorder writes them. A
// segment file is a 32-byte header, a record area and a 4-byte tail; records are
// bodies in the protocol-buffer wire encoding, optionally behind an 8-byte prefix,
// separated by zero padding. The reader scans for anything that decodes as a
// plausible record and picks values by position and shape, never by field number.
// Every call reads every file from the start, one file at a time; nothing is kept between
// calls.
//
// Nothing in a file can make the reader fail, read outside the file or stall: the
// scan costs a bounded amount of work per byte (see SegmentScanner.h).

#include "notification-core/DBAccessStatus.h"
#include "notification-core/NotificationRecord.h"
#include "notification-core/RawRecord.h"
#include "notification-core/UuidTable.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/Result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmora {

// Why the streams could not be read, with the numeric codes the notification store
// maps back to an access status.
struct StreamReadError {
    static constexpr int noSuchFile = 4;         // no stream data was found
    static constexpr int noReadPermission = 257; // the streams may not be read
    int code = noSuchFile;

    // "找不到通知事件流。" or "没有读取通知事件流的权限。".
    std::string localizedDescription() const;
    bool operator==(const StreamReadError&) const = default;
};

struct StreamEvents {
    std::vector<NotificationRecord> events; // by deliveredAt, ascending; stable
    UUIDMap uuidToBundleID;                 // notification UUID → bundle identifier
    // Symbolic links found in a stream folder, which are never followed: their paths,
    // for the user to be told (a link there is someone's attempt to have a file shown).
    std::vector<std::string> skippedLinks;
};

// What a fetch gives: every event, or why the streams could not be read.
using FetchResult = platform::Result<StreamEvents, StreamReadError>;

namespace BiomeReader {

// The world the reader reads: files, the clock, and the user's data folder
// ($XDG_DATA_HOME) in which the streams lie.
struct Environment {
    const platform::FileAccess& files;
    const platform::Clock& clock;
    std::string dataFolder;
};

// The largest stream file read (64 MB, some twenty times the largest seen): a larger one
// is skipped like an unreadable one, so that a damaged or hostile file cannot exhaust
// memory.
inline constexpr std::size_t maxStreamFileBytes = std::size_t(64) << 20;

// "<data folder>/Pelmora/streams".
std::string streamsRoot(const Environment& environment);
// "Notification.Delivery", then "Notification.Usage": deliveries are read first.
const std::array<std::string_view, 2>& streamNames();

// Whether a stream folder's entry is a stream file: anything but "tombstone" and names
// beginning with ".".
bool isStreamFile(std::string_view name);

// granted, denied or notFound (never schemaChanged).
DBAccessStatus probeAccess(const Environment& environment);

// Every event of every stream file; fails only when the probe finds no streams
// (code 4) or no permission (code 257). Unreadable folders and files are skipped;
// symbolic links are skipped and listed in skippedLinks.
FetchResult fetchAllEvents(const Environment& environment);

// The records of one segment file's whole contents, in the order found.
std::vector<RawRecord> parseSegment(std::string_view bytes);

// Exactly 36 characters with "-" as the 9th and the 14th.
bool isUUID(std::string_view s);

// Seconds since the Unix epoch of a stream time value: none unless x > 0 and finite;
// above 1e12 milliseconds since 1970, above 1.2e9 seconds since 1970, otherwise
// seconds since 2001-01-01 00:00:00 UTC (both comparisons strict).
std::optional<double> normalizeEpoch(double x);

// Appends the events of one file's raw records to `events` and extends `uuidMap`, as
// fetchAllEvents does for each file. `now` is the time of the read.
void normalize(const std::vector<RawRecord>& records, bool isUsage,
               std::vector<NotificationRecord>& events, UUIDMap& uuidMap, Timestamp now);

} // namespace BiomeReader

} // namespace pelmora
