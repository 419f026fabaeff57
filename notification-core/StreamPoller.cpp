// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/StreamPoller.h"

#include "notification-core/StreamLocation.h"
#include "notification-core/TextHash.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace pelmora {

namespace {

constexpr std::uint32_t none = ~std::uint32_t(0);
constexpr std::string_view unknownApp = "unknown.app";

// Every text of the kept events once; an event holds indices. Index 0 is "".
class StringPool {
public:
    StringPool() { intern({}); }

    std::uint32_t intern(std::string_view s) {
        if (auto found = index_.find(s); found != index_.end())
            return found->second;
        // A deque never moves its strings, so the views the index keeps stay valid.
        const std::string& kept = strings_.emplace_back(s);
        const auto i = std::uint32_t(strings_.size() - 1);
        index_.emplace(std::string_view(kept), i);
        return i;
    }
    const std::string& at(std::uint32_t i) const { return strings_[i]; }
    std::size_t size() const { return strings_.size(); }

private:
    std::deque<std::string> strings_;
    std::unordered_map<std::string_view, std::uint32_t, TextHash, std::equal_to<>> index_;
};

// One event as a whole read gives it, but for the times it was first seen and, for
// interactions, the application (which the read's map decides afresh each time).
struct Event {
    std::int64_t deliveredAt = 0; // nanoseconds since the Unix epoch
    std::uint64_t actionCode = 0;
    std::int64_t rowID = 0;
    std::uint32_t bundle = 0; // deliveries: the application as read; interactions: 0
    std::uint32_t agent = 0;
    std::uint32_t uuid = 0;
    bool interaction = false;
    // As the last read gave it to the store: the application it was named by, and the one
    // the archive's map made of it.
    std::uint32_t shown = none;
    std::uint32_t final = none;

    bool sameAs(const Event& o) const {
        return deliveredAt == o.deliveredAt && actionCode == o.actionCode && rowID == o.rowID &&
               bundle == o.bundle && agent == o.agent && uuid == o.uuid &&
               interaction == o.interaction;
    }
    std::int64_t wholeSeconds() const {
        // Times are after 2001, so the floor is the truncation the ids use.
        return deliveredAt / 1'000'000'000;
    }
};

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 29);
}

// Equal ids give equal keys: the parts of an id as pool indices and numbers.
std::uint64_t idKey(const Event& e) {
    if (e.interaction)
        return mix(mix(mix(mix(1, e.uuid), std::uint64_t(e.wholeSeconds())), e.actionCode),
                   std::uint64_t(e.rowID));
    return mix(mix(2, e.uuid != 0 ? e.uuid : e.bundle), std::uint64_t(e.wholeSeconds()));
}

void appendNumber(std::string& out, std::uint64_t value) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

} // namespace

struct StreamPoller::Cache {
    struct File {
        std::string name;
        platform::FileStamp stamp;
        int error = 0; // the read's errno
        biome::TimeWindow window;
        std::vector<Event> events;
        bool fresh = false; // this read gave other events than the last
    };
    StringPool pool;
    std::array<std::vector<File>, 2> streams; // deliveries, interactions; by name
    std::size_t liveAtCompaction = 0;

    File readFile(const BiomeReader::Environment& environment, const std::string& path,
                  std::string name, platform::FileStamp stamp, bool isUsage, Timestamp now);
    // Drops the texts no kept event uses any more, once they outnumber the rest.
    void compactPool();
};

StreamPoller::Cache::File StreamPoller::Cache::readFile(const BiomeReader::Environment& environment,
                                                        const std::string& path, std::string name,
                                                        platform::FileStamp stamp, bool isUsage,
                                                        Timestamp now) {
    File file;
    file.name = std::move(name);
    file.stamp = stamp;
    const auto contents = environment.files.readFile(path, BiomeReader::maxStreamFileBytes);
    file.error = contents.error;
    if (contents.error != 0)
        return file;
    // The file read alone: deliveries do not look at the map, and interactions are named
    // through it at each read (see compose).
    std::vector<NotificationRecord> events;
    biome::UuidTable scratch;
    std::vector<std::size_t> unmapped;
    bool unknownValue = false;
    biome::normalizeFile(contents.bytes, isUsage, events, scratch, now, unmapped, unknownValue,
                         &file.window);
    file.events.reserve(events.size());
    for (const auto& e : events) {
        Event c;
        c.deliveredAt = e.deliveredAt.time_since_epoch().count();
        c.actionCode = e.kind.actionCode;
        c.rowID = e.rowID;
        c.bundle = isUsage ? 0 : pool.intern(e.bundleID);
        c.agent = pool.intern(e.agent);
        c.uuid = pool.intern(e.notificationUUID);
        c.interaction = e.kind.isInteraction();
        file.events.push_back(c);
    }
    return file;
}

void StreamPoller::Cache::compactPool() {
    if (pool.size() < 2 * liveAtCompaction + 4096)
        return;
    std::vector<std::uint32_t> remap(pool.size(), none);
    StringPool fresh;
    remap[0] = 0;
    auto keep = [&](std::uint32_t& i) {
        if (i == none)
            return;
        if (remap[i] == none)
            remap[i] = fresh.intern(pool.at(i));
        i = remap[i];
    };
    for (auto& stream : streams)
        for (auto& file : stream)
            for (auto& e : file.events)
                for (std::uint32_t* i : {&e.bundle, &e.agent, &e.uuid, &e.shown, &e.final})
                    keep(*i);
    pool = std::move(fresh);
    liveAtCompaction = pool.size();
}

StreamPoller::StreamPoller(const BiomeReader::Environment& environment)
    : environment_(environment), cache_(std::make_unique<Cache>()) {}

StreamPoller::~StreamPoller() = default;

int StreamPoller::probe() const {
    switch (BiomeReader::probeAccess(environment_)) {
    case DBAccessStatus::notFound:
        return StreamReadError::noSuchFile;
    case DBAccessStatus::denied:
        return StreamReadError::noReadPermission;
    default:
        return 0;
    }
}

bool StreamPoller::refresh(Timestamp now, std::vector<std::string>& skippedLinks) {
    Cache& cache = *cache_;
    const double nowSeconds = unixSeconds(now);
    filesRead_ = 0;
    // Which files changed: a file whose stamp is the last read's, taken after its clock
    // tick had passed, holds the same bytes; read at this time they give the same events
    // while its time window holds.
    bool changed = false;
    for (std::size_t s = 0; s < 2; ++s) {
        const std::string_view stream = BiomeReader::streamNames()[s];
        const bool isUsage = stream == "Notification.Usage";
        const std::string folder = streamFolder(environment_.dataFolder, stream);
        auto listing = environment_.files.listFolder(folder);
        std::vector<std::string> names;
        if (listing.error == 0)
            for (auto& name : listing.names)
                if (BiomeReader::isStreamFile(name))
                    names.push_back(std::move(name));
        std::sort(names.begin(), names.end());
        std::vector<Cache::File>& before = cache.streams[s];
        std::vector<Cache::File> after;
        after.reserve(names.size());
        std::size_t k = 0;
        for (auto& name : names) {
            for (; k < before.size() && before[k].name < name; ++k)
                changed = true; // gone
            Cache::File* last =
                k < before.size() && before[k].name == name ? &before[k++] : nullptr;
            const std::string path = folder + "/" + name;
            const platform::FileStamp stamp = environment_.files.stamp(path);
            if (last && stamp.sameFile(last->stamp) && last->stamp.settled &&
                last->window.stillHolds(nowSeconds)) {
                last->fresh = false;
                after.push_back(std::move(*last));
                continue;
            }
            Cache::File file =
                cache.readFile(environment_, path, std::move(name), stamp, isUsage, now);
            ++filesRead_;
            const bool same =
                last && last->error == file.error &&
                std::equal(file.events.begin(), file.events.end(), last->events.begin(),
                           last->events.end(),
                           [](const Event& a, const Event& b) { return a.sameAs(b); });
            if (same) {
                for (std::size_t i = 0; i < file.events.size(); ++i) {
                    file.events[i].shown = last->events[i].shown;
                    file.events[i].final = last->events[i].final;
                }
            } else {
                file.fresh = true;
                changed = true;
            }
            after.push_back(std::move(file));
        }
        if (k < before.size())
            changed = true;
        before = std::move(after);
        for (const auto& file : before)
            if (file.error == ELOOP)
                skippedLinks.push_back(folder + "/" + file.name);
    }
    return changed;
}

// The read's map and every event's application, as a whole read and the store make them.
struct StreamPoller::Naming {
    std::unordered_map<std::uint32_t, std::uint32_t> map; // UUID → bundle identifier
    // Per file, in read order: per event, the application it is named by and the one the
    // archive's map makes of it; and whether either differs from the last read's.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> files;
    std::vector<char> renamed;
};

StreamPoller::Naming StreamPoller::name(const UUIDMap& archiveMap) {
    Cache& cache = *cache_;
    StringPool& pool = cache.pool;
    Naming naming;
    auto& map = naming.map;
    // The read's map, as a whole read builds it: deliveries name UUIDs in read order...
    const std::uint32_t unknown = pool.intern(unknownApp);
    bool unknownValue = false;
    for (auto& file : cache.streams[0])
        for (auto& e : file.events)
            if (e.uuid != 0 && e.rowID >= 0) { // a delivery that named its UUID's application
                map[e.uuid] = e.bundle;
                unknownValue = unknownValue || e.bundle == unknown;
            }
    // ...interactions are named through what the deliveries named...
    std::vector<std::uint32_t> asRead; // interactions' applications, in read order
    std::vector<std::size_t> unmapped;
    for (auto& file : cache.streams[1])
        for (auto& e : file.events) {
            const auto mapped = e.uuid != 0 ? map.find(e.uuid) : map.end();
            const std::uint32_t bundle = mapped != map.end() ? mapped->second
                                         : e.agent != 0      ? e.agent
                                                             : unknown;
            if (e.uuid != 0 && mapped == map.end() && bundle != unknown)
                unmapped.push_back(asRead.size());
            asRead.push_back(bundle);
        }
    // ...and every event with a UUID and a known application fills it in afterwards (see
    // EventNormalizer::collectUnmapped for when the collected interactions suffice).
    std::size_t u = 0;
    if (unknownValue) {
        for (auto& file : cache.streams[0])
            for (auto& e : file.events)
                if (e.uuid != 0 && e.bundle != unknown)
                    map[e.uuid] = e.bundle;
        for (auto& file : cache.streams[1])
            for (auto& e : file.events) {
                if (e.uuid != 0 && asRead[u] != unknown)
                    map[e.uuid] = asRead[u];
                ++u;
            }
    } else {
        std::size_t next = 0;
        for (auto& file : cache.streams[1])
            for (auto& e : file.events) {
                if (next < unmapped.size() && unmapped[next] == u) {
                    map[e.uuid] = asRead[u];
                    ++next;
                }
                ++u;
            }
    }
    // Unknown applications named through the read's map, then through the archive's.
    u = 0;
    for (std::size_t s = 0; s < 2; ++s)
        for (auto& file : cache.streams[s]) {
            bool renamed = false;
            auto& names = naming.files.emplace_back();
            names.reserve(file.events.size());
            for (auto& e : file.events) {
                std::uint32_t shown = s == 0 ? e.bundle : asRead[u++];
                std::uint32_t final = shown;
                if (shown == unknown && e.uuid != 0) {
                    if (auto m = map.find(e.uuid); m != map.end())
                        shown = final = m->second;
                    else if (auto a = archiveMap.find(pool.at(e.uuid)); a != archiveMap.end())
                        final = pool.intern(a->second);
                }
                renamed = renamed || shown != e.shown || final != e.final;
                names.emplace_back(shown, final);
            }
            naming.renamed.push_back(renamed);
        }
    return naming;
}

bool StreamPoller::idInTwoFiles() const {
    std::unordered_map<std::uint64_t, std::uint32_t> files;
    std::uint32_t ordinal = 0;
    for (const auto& stream : cache_->streams)
        for (const auto& file : stream) {
            for (const auto& e : file.events)
                if (auto [at, added] = files.emplace(idKey(e), ordinal);
                    !added && at->second != ordinal)
                    return true;
            ++ordinal;
        }
    return false;
}

std::size_t StreamPoller::visit(
    const Naming& naming, bool everything, Timestamp now,
    const std::function<void(std::size_t)>& begin,
    const std::function<void(NotificationRecord&, std::uint32_t, std::uint32_t)>& each) {
    const StringPool& pool = cache_->pool;
    // The events to give, in the order of a whole read: by time, stably in read order.
    struct Pick {
        std::int64_t at;
        const Event* event;
        std::uint32_t shown, final;
    };
    std::vector<Pick> picks;
    std::size_t ordinal = 0;
    for (auto& stream : cache_->streams)
        for (auto& file : stream) {
            const auto& names = naming.files[ordinal];
            if (everything || file.fresh || naming.renamed[ordinal])
                for (std::size_t i = 0; i < file.events.size(); ++i)
                    picks.push_back({file.events[i].deliveredAt, &file.events[i], names[i].first,
                                     names[i].second});
            ++ordinal;
        }
    std::stable_sort(picks.begin(), picks.end(),
                     [](const Pick& a, const Pick& b) { return a.at < b.at; });
    begin(picks.size());
    NotificationRecord r;
    r.firstSeenAt = now;
    for (const Pick& p : picks) {
        const Event& e = *p.event;
        r.id.clear();
        if (e.interaction) {
            r.id += "u|";
            r.id += pool.at(e.uuid);
            r.id += '|';
            appendNumber(r.id, std::uint64_t(e.wholeSeconds()));
            r.id += '|';
            appendNumber(r.id, e.actionCode);
            r.id += '|';
            appendNumber(r.id, std::uint64_t(e.rowID));
        } else {
            r.id += "d|";
            r.id += pool.at(e.uuid != 0 ? e.uuid : e.bundle);
            r.id += '|';
            appendNumber(r.id, std::uint64_t(e.wholeSeconds()));
        }
        r.rowID = e.rowID;
        r.bundleID = pool.at(p.shown);
        r.notificationUUID = pool.at(e.uuid);
        r.agent = pool.at(e.agent);
        r.kind = e.interaction ? NotificationRecord::Kind::interacted(e.actionCode)
                               : NotificationRecord::Kind::delivered();
        r.deliveredAt = Timestamp(std::chrono::nanoseconds(e.deliveredAt));
        each(r, p.shown, p.final);
    }
    return picks.size();
}

PollRead StreamPoller::read(const UUIDMap& archiveMap) {
    PollRead out;
    if ((out.errorCode = probe()) != 0)
        return out;
    const Timestamp now = environment_.clock.now();
    if (!refresh(now, out.skippedLinks) && !mergeAll_) {
        out.unchanged = true;
        return out;
    }
    const Naming naming = name(archiveMap);
    // Where an id is in two files, which one the archive keeps depends on every file
    // (in this read, or in the last, whose winner the archive holds): everything is merged.
    const bool shared = idInTwoFiles();
    const bool everything = mergeAll_ || shared || sharedIDs_;
    sharedIDs_ = shared;
    mergeAll_ = false;

    const StringPool& pool = cache_->pool;
    for (const auto& [uuid, bundle] : naming.map) {
        const std::string& key = pool.at(uuid);
        const std::string& value = pool.at(bundle);
        if (auto a = archiveMap.find(key); a == archiveMap.end() || a->second != value)
            out.mapChanges.emplace_back(key, value);
    }
    visit(
        naming, everything, now, [&](std::size_t count) { out.incoming.reserve(count); },
        [&](NotificationRecord& r, std::uint32_t shown, std::uint32_t final) {
            if (final != shown)
                out.bundleFixes.emplace_back(out.incoming.size(), pool.at(final));
            out.incoming.push_back(r);
        });
    // What the store now holds of each event.
    std::size_t ordinal = 0;
    for (auto& stream : cache_->streams)
        for (auto& file : stream) {
            const auto& names = naming.files[ordinal++];
            for (std::size_t i = 0; i < file.events.size(); ++i) {
                file.events[i].shown = names[i].first;
                file.events[i].final = names[i].second;
            }
        }
    cache_->compactPool();
    return out;
}

int StreamPoller::readWhole(const std::function<void(std::size_t, std::size_t)>& begin,
                            const std::function<void(const NotificationRecord&)>& each,
                            std::vector<std::string>& skippedLinks) {
    if (const int error = probe())
        return error;
    const Timestamp now = environment_.clock.now();
    refresh(now, skippedLinks);
    const Naming naming = name({});
    visit(
        naming, true, now, [&](std::size_t count) { begin(count, naming.map.size()); },
        [&](NotificationRecord& r, std::uint32_t, std::uint32_t) { each(r); });
    return 0;
}

} // namespace pelmora
