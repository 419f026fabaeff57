// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StreamFiles: the recorder's deliveries and interactions as segment files of the two
// notification event streams, "<data folder>/Pelmora/streams/Notification.Delivery/
// local" and ".../Notification.Usage/local" (StreamLocation.h), which is where the
// stream reader looks. Closes go to a third stream beside them, ".../Notification.Closed/
// local" (uuid, key, the service's reason as a varint, time): the reader of the two
// streams never opens it, so an interaction stays what it was for every reader.
//
// Each recorder start, and each new local day, begins a new file per stream, named by
// the time of its first record in microseconds since 1970 as 16 digits, so that name
// order is time order. Records are appended as they come, each notification's records
// (a delivery's two) in one write over the file's tail, so that the file always reads
// as if written whole; the file is made durable (fsync) at once when the previous sync
// is a second old or more, else a second after it. The cost of a record does not grow
// with the file. Folders that are missing are made 0700, files are 0600.
//
// A crash during an append can leave a record cut short at the end of the newest file:
// the next start cuts the file back to its whole records and writes its tail again.
//
// Writing never ends the program: a folder that is a symbolic link (anywhere below the
// data folder), a folder that cannot be written, or a full disk drops the records of
// that write, leaves the file as it was and says so once through `report` (and once
// more when writing works again).

#include "notification-core/SegmentWriter.h"
#include "pelmora-recorder/Recorder.h"
#include "platform/FileIo.h"
#include "platform/Result.h"
#include "platform/UniqueFd.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pelmora {

class StreamFiles final : public RecordSink {
public:
    struct Options {
        std::string dataFolder; // $XDG_DATA_HOME
        std::chrono::hours retention{24 * 30};
        // The writer's system calls; the real ones when null.
        const platform::FileCalls* calls = nullptr;
        // One line of text, without a line break.
        std::function<void(const std::string&)> report;
    };

    explicit StreamFiles(Options options);

    void delivery(Instant at, const std::string& uuid, const std::string& key,
                  const std::string& appName) override;
    void interaction(Instant at, const std::string& uuid, const std::string& key,
                     ActionCode code) override;
    void closed(Instant at, const std::string& uuid, const std::string& key,
                std::uint32_t reason) override;

    // Makes durable the files whose sync is due at `now`.
    void writeDue(Instant now);
    // When writeDue has work next; none while everything written is durable.
    std::optional<Instant> nextDue() const;
    // Makes everything written durable, due or not (before the recorder exits).
    void flush(Instant now);

    // Removes this recorder's files (names of 16 digits) in every stream that were last
    // changed more than the retention period before `now`; returns how many.
    std::size_t removeOldFiles(Instant now);

    // Records given up because their write failed.
    std::size_t droppedRecords() const { return dropped_; }

    // "<dataFolder>/Pelmora/streams/<stream>/local".
    static std::string folderPath(const std::string& dataFolder, std::string_view stream);
    // That folder, opened (and made 0700 with what leads to it, if `create`) one name at
    // a time from the data folder without following a symbolic link; an errno otherwise.
    static platform::Result<platform::UniqueFd, int>
    openStreamFolder(const std::string& dataFolder, std::string_view stream, bool create);
    static std::string fileName(Instant start);
    static constexpr std::string_view deliveryStream = "Notification.Delivery";
    static constexpr std::string_view usageStream = "Notification.Usage";
    static constexpr std::string_view closedStream = "Notification.Closed";

private:
    struct Stream {
        std::string_view name;
        std::string file;      // empty until the first record
        long day = -1;         // the local day of the file's records
        platform::UniqueFd fd; // the file, once made
        off_t size = 0;        // its length, tail included
        std::optional<Instant> lastSync;
        bool unsynced = false;
        bool failing = false;
    };

    void add(Stream& stream, Instant at, std::initializer_list<RecordBody> records);
    // Makes the stream's file and writes `pending_` as its whole content; an errno.
    int create(Stream& stream);
    // Writes `pending_`'s records over the tail of the stream's file; an errno, the file
    // as it was then.
    int append(Stream& stream);
    void sync(Stream& stream, Instant now);
    void failed(Stream& stream, int error, std::size_t records);
    std::optional<Instant> due(const Stream& stream) const;
    // Cuts a record left unfinished by a crash off the end of the newest file of
    // each stream.
    void repairNewestFiles();
    // The stream's folder, opened (and made, if `create`) one name at a time from the
    // home folder without following a symbolic link.
    platform::Result<platform::UniqueFd, int> openFolder(std::string_view stream,
                                                         bool create) const;

    const platform::FileCalls& calls() const;

    Options options_;
    std::array<Stream, 3> streams_;
    SegmentWriter pending_; // the records of one write, kept to reuse its buffer
    std::string bytes_;
    std::size_t dropped_ = 0;
};

} // namespace pelmora
