#pragma once
// Where the notification store gets its events: every event the streams hold, read
// afresh at each call, or the reason they could not be read.
//
// CachingStreamReader is the reader the application uses: BiomeReader's fetchAllEvents,
// except that the records decoded from a stream file are kept, and reused at the next
// call when the file's stamp (device, inode, size, modification and change times) has
// not changed since. Only decoding is reused: turning the records into events depends
// on the time of the read and on the UUID map that all files share, so that is done
// afresh every time, and the result is the same as fetchAllEvents'. Files that must be
// decoded are decoded side by side on worker threads; the call returns when all are done.

#include "notification-core/BiomeReader.h"
#include "platform/FileStamps.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

class EventSource {
public:
    virtual ~EventSource() = default;
    virtual Result<StreamEvents, StreamReadError> fetchAllEvents() = 0;
    virtual DBAccessStatus probeAccess() = 0;
};

class CachingStreamReader final : public EventSource {
public:
    CachingStreamReader(const BiomeReader::Environment& environment,
                        const platform::FileStamps& stamps);

    Result<StreamEvents, StreamReadError> fetchAllEvents() override;
    DBAccessStatus probeAccess() override;

    // How many files the last call decoded, and how many it took from the cache.
    std::size_t lastDecoded() const { return lastDecoded_; }
    std::size_t lastReused() const { return lastReused_; }

    // Sorts by deliveredAt, keeping events with equal times in their order.
    static void sortByTime(std::vector<NotificationRecord>& events);

private:
    struct Decoded {
        platform::FileStamp stamp;
        // The records' texts point into the file's bytes, which therefore stay, at one
        // address, as long as the records.
        std::unique_ptr<const std::string> bytes;
        std::vector<RawRecord> records;
    };
    const BiomeReader::Environment& environment_;
    const platform::FileStamps& stamps_;
    std::map<std::string, Decoded> cache_; // by path; only files seen in the last call
    std::size_t lastDecoded_ = 0;
    std::size_t lastReused_ = 0;
};

} // namespace pelmora
