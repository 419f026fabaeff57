#include "notification-core/EventSource.h"

#include <algorithm>
#include <future>
#include <system_error>

namespace pelmora {

CachingStreamReader::CachingStreamReader(const BiomeReader::Environment& environment,
                                         const platform::FileStamps& stamps)
    : environment_(environment), stamps_(stamps) {}

DBAccessStatus CachingStreamReader::probeAccess() {
    return BiomeReader::probeAccess(environment_);
}

Result<StreamEvents, StreamReadError> CachingStreamReader::fetchAllEvents() {
    lastDecoded_ = lastReused_ = 0;
    switch (BiomeReader::probeAccess(environment_)) {
    case DBAccessStatus::notFound:
        return StreamReadError{StreamReadError::noSuchFile};
    case DBAccessStatus::denied:
        return StreamReadError{StreamReadError::noReadPermission};
    default:
        break;
    }
    const Timestamp now = environment_.clock.now();

    // Every stream file in reading order, with its records: kept from the last call when
    // its stamp is unchanged, otherwise read now and decoded below.
    struct File {
        std::string path;
        bool isUsage = false;
        std::optional<platform::FileStamp> stamp;
        std::unique_ptr<const std::string> bytes; // what `records` point into
        std::vector<RawRecord> records;
    };
    std::vector<File> files;
    std::vector<std::size_t> toDecode;
    std::map<std::string, Decoded> kept;
    const std::string root = BiomeReader::streamsRoot(environment_);
    for (auto stream : BiomeReader::streamNames()) {
        const std::string folder = root + "/" + std::string(stream) + "/local";
        auto listing = environment_.files.listFolder(folder);
        if (listing.error != 0)
            continue;
        std::sort(listing.names.begin(), listing.names.end());
        for (const auto& name : listing.names) {
            if (name == "tombstone" || name.starts_with('.'))
                continue;
            File file{
                folder + "/" + name, stream == "Notification.Usage", std::nullopt, nullptr, {}};
            // The stamp comes first: a write between it and the read leaves a stamp
            // that the next call finds changed.
            file.stamp = stamps_.stamp(file.path);
            auto cached = cache_.find(file.path);
            if (file.stamp && cached != cache_.end() && cached->second.stamp == *file.stamp) {
                file.bytes = std::move(cached->second.bytes);
                file.records = std::move(cached->second.records);
                ++lastReused_;
            } else {
                auto contents = environment_.files.readFile(file.path);
                if (contents.error != 0)
                    continue;
                file.bytes = std::make_unique<const std::string>(std::move(contents.bytes));
                toDecode.push_back(files.size());
            }
            files.push_back(std::move(file));
        }
    }

    // Decoding is a pure function of a file's bytes: files decode side by side, and the
    // call waits for all of them.
    {
        const auto decode = [](File* file) {
            file->records = BiomeReader::parseSegment(*file->bytes);
        };
        std::vector<std::future<void>> others;
        for (std::size_t k = 1; k < toDecode.size(); ++k) {
            File* file = &files[toDecode[k]];
            try {
                others.push_back(std::async(std::launch::async, decode, file));
            } catch (const std::system_error&) {
                decode(file); // no thread to be had: here, then
            }
        }
        if (!toDecode.empty())
            decode(&files[toDecode[0]]);
        for (auto& f : others)
            f.get();
        lastDecoded_ = toDecode.size();
    }

    StreamEvents result;
    for (auto& file : files) {
        BiomeReader::normalize(file.records, file.isUsage, result.events, result.uuidToBundleID,
                               now);
        if (file.stamp)
            kept.insert_or_assign(
                file.path, Decoded{*file.stamp, std::move(file.bytes), std::move(file.records)});
    }
    cache_ = std::move(kept);

    for (const auto& e : result.events) {
        if (e.notificationUUID.empty() || e.bundleID == "unknown.app")
            continue;
        auto [it, added] = result.uuidToBundleID.try_emplace(e.notificationUUID, e.bundleID);
        if (!added && it->second != e.bundleID)
            it->second = e.bundleID;
    }
    for (auto& e : result.events) {
        if (e.bundleID != "unknown.app")
            continue;
        const auto found = result.uuidToBundleID.find(e.notificationUUID);
        if (found != result.uuidToBundleID.end())
            e.bundleID = found->second;
    }
    sortByTime(result.events);
    return result;
}

void CachingStreamReader::sortByTime(std::vector<NotificationRecord>& events) {
    // Stable by deliveredAt. The events come in a few runs already in order (each file
    // is mostly written in time order), so the runs are found and merged, the small keys
    // are sorted rather than the records, and each record is moved once.
    const auto earlier = [](const NotificationRecord& a, const NotificationRecord& b) {
        return a.deliveredAt < b.deliveredAt;
    };
    if (std::is_sorted(events.begin(), events.end(), earlier))
        return;
    using Key = std::pair<Timestamp, std::size_t>;
    std::vector<Key> order;
    order.reserve(events.size());
    std::vector<std::size_t> runEnds;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0 && events[i].deliveredAt < events[i - 1].deliveredAt)
            runEnds.push_back(i);
        order.emplace_back(events[i].deliveredAt, i);
    }
    runEnds.push_back(events.size());
    const auto byTime = [](const Key& a, const Key& b) { return a.first < b.first; };
    if (runEnds.size() > 16) {
        std::stable_sort(order.begin(), order.end(), byTime);
    } else {
        // Merge neighbouring runs pairwise until one is left; merging keeps equal keys in
        // their order, earlier runs first.
        std::vector<std::size_t> starts{0};
        starts.insert(starts.end(), runEnds.begin(), runEnds.end()); // boundaries
        while (starts.size() > 2) {
            std::vector<std::size_t> merged{0};
            for (std::size_t r = 0; r + 1 < starts.size(); r += 2) {
                const std::size_t begin = starts[r];
                const std::size_t middle = starts[r + 1];
                const std::size_t end = r + 2 < starts.size() ? starts[r + 2] : middle;
                if (end > middle)
                    std::inplace_merge(order.begin() + std::ptrdiff_t(begin),
                                       order.begin() + std::ptrdiff_t(middle),
                                       order.begin() + std::ptrdiff_t(end), byTime);
                merged.push_back(end);
            }
            starts = std::move(merged);
        }
    }
    std::vector<NotificationRecord> sorted;
    sorted.reserve(events.size());
    for (const auto& key : order)
        sorted.push_back(std::move(events[key.second]));
    events = std::move(sorted);
}

} // namespace pelmora
