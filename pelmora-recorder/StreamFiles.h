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
// order is time order. A file is rewritten whole through the atomic writer after each
// record, or a second after the previous write when records come faster; a delivery's
// two records always land in the same write. Folders that are missing are made 0700,
// files are 0600.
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

    // Writes the files whose waiting records are due at `now`.
    void writeDue(Instant now);
    // When writeDue has work next; none while nothing waits.
    std::optional<Instant> nextDue() const;
    // Writes everything that waits, due or not (before the recorder exits).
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
        std::string file;     // empty until the first record
        long day = -1;        // the local day of the file's records
        bool created = false; // the file has been written at least once
        SegmentWriter written;
        std::vector<RecordBody> waiting;
        std::optional<Instant> lastWrite;
        bool failing = false;
    };

    void add(Stream& stream, Instant at, std::initializer_list<RecordBody> records);
    void write(Stream& stream, Instant now);
    std::optional<Instant> due(const Stream& stream) const;
    // The stream's folder, opened (and made, if `create`) one name at a time from the
    // home folder without following a symbolic link.
    platform::Result<platform::UniqueFd, int> openFolder(std::string_view stream,
                                                         bool create) const;

    Options options_;
    std::array<Stream, 3> streams_;
    std::size_t dropped_ = 0;
};

} // namespace pelmora
