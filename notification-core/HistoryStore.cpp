#include "notification-core/HistoryStore.h"
#include "notification-core/QuickHash.h"

#include "notification-core/RecordJson.h"
#include "notification-core/TimeOrder.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxFileAccess.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace pelmora {

std::string SaveError::description() const { return std::strerror(code); }

namespace HistoryStore {

namespace {

constexpr std::size_t keptDamagedCopies = 5;

const platform::LinuxFileAccess& systemFiles() {
    static const platform::LinuxFileAccess files;
    return files;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "20231114T221320Z": sorts by time as text and holds no ":".
std::string compactUtc(Timestamp t) {
    std::string iso = formatIso8601(t, DatePrecision::WholeSeconds);
    std::string out;
    for (char c : iso)
        if (c != '-' && c != ':')
            out += c;
    return out;
}

// Moves a damaged archive out of the way and keeps the newest copies only.
LoadReport setAside(const std::string& url, const platform::FileAccess& files,
                    const platform::Clock& clock, std::string reason) {
    LoadReport report;
    report.reason = std::move(reason);
    const std::string folder = folderOf(url);
    const std::string prefix = nameOf(url) + ".damaged-";
    std::string target = folder + "/" + prefix + compactUtc(clock.now());
    // Never overwrite an earlier copy made within the same second.
    for (int n = 2; files.exists(target); ++n)
        target = folder + "/" + prefix + compactUtc(clock.now()) + "-" + std::to_string(n);
    if (int error = files.rename(url, target)) {
        report.outcome = LoadReport::Outcome::Stuck;
        report.reason += std::string("; cannot move it aside: ") + std::strerror(error);
        return report;
    }
    report.outcome = LoadReport::Outcome::SetAside;
    report.setAsidePath = target;

    auto listing = files.listFolder(folder);
    std::vector<std::string> copies;
    for (auto& name : listing.names)
        if (name.starts_with(prefix))
            copies.push_back(std::move(name));
    // Same-second copies carry "-<n>"; order them after the plain name of that second.
    std::sort(copies.begin(), copies.end(), [&](const std::string& a, const std::string& b) {
        const std::string_view sa = std::string_view(a).substr(prefix.size(), 16);
        const std::string_view sb = std::string_view(b).substr(prefix.size(), 16);
        if (sa != sb)
            return sa < sb;
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
    for (std::size_t i = 0; i + keptDamagedCopies < copies.size(); ++i)
        files.removeFile(folder + "/" + copies[i]);
    return report;
}

Decoded<std::int64_t> optionalInteger(const boost::json::object& o, std::string_view key,
                                      std::int64_t fallback) {
    const auto* v = o.if_contains(key);
    if (!v || v->is_null())
        return fallback;
    return decoding::int64(o, key);
}

} // namespace

std::string storeDirectoryURL() { return platform::applicationDataFolder() + "/Pelmora"; }

std::string historyFileURL() { return storeDirectoryURL() + "/history.json"; }

HistoryFile load(const std::string& url, LoadReport* report) {
    static const platform::SystemClock clock;
    return load(url, systemFiles(), clock, report);
}

HistoryFile load(const std::string& url, const platform::FileAccess& files,
                 const platform::Clock& clock, LoadReport* report) {
    LoadReport outcome;
    HistoryFile result;
    const auto contents = files.readFile(url);
    if (contents.error == ENOENT) {
        outcome.outcome = LoadReport::Outcome::Missing;
    } else if (contents.error != 0) {
        outcome = setAside(url, files, clock, std::strerror(contents.error));
    } else if (auto decoded = decode(contents.bytes); decoded.ok()) {
        outcome.outcome = LoadReport::Outcome::Loaded;
        result = std::move(decoded).value();
    } else {
        outcome = setAside(url, files, clock, decoded.error().description);
    }
    if (report)
        *report = std::move(outcome);
    return result;
}

std::optional<SaveError> save(const HistoryFile& file, const std::string& url) {
    return save(file, url, systemFiles());
}

std::optional<SaveError> save(const HistoryFile& file, const std::string& url,
                              const platform::FileAccess& files) {
    if (int error = files.createFolders(folderOf(url)))
        return SaveError{error};
    if (int error = files.writeFileAtomically(url, encode(file)))
        return SaveError{error};
    return std::nullopt;
}

std::string encode(const HistoryFile& file) {
    std::string out;
    out.reserve(64 + file.records.size() * 400 + file.uuidToBundleID.size() * 80);
    out += "{\"lastRowID\":";
    out += std::to_string(file.lastRowID);
    out += ",\"records\":[";
    bool first = true;
    for (const auto& r : file.records) {
        if (!first)
            out += ',';
        first = false;
        recordjson::appendRecord(out, r, DatePrecision::Milliseconds, platform::json::Style::Compact, 1);
    }
    out += "],\"uuidToBundleID\":{";
    std::vector<const UUIDMap::value_type*> entries;
    entries.reserve(file.uuidToBundleID.size());
    for (const auto& entry : file.uuidToBundleID)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    first = true;
    for (const auto* entry : entries) {
        if (!first)
            out += ',';
        first = false;
        recordjson::appendString(out, entry->first);
        out += ':';
        recordjson::appendString(out, entry->second);
    }
    out += "},\"version\":";
    out += std::to_string(file.version);
    out += '}';
    return out;
}

Decoded<HistoryFile> decode(std::string_view text) {
    // One arena for the whole tree: the parse then costs a fraction of per-node allocation.
    boost::json::monotonic_resource arena;
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(text, ec, &arena);
    if (ec)
        return DecodingError{DecodingError::Kind::DataCorrupted,
                             "The given data was not valid JSON: " + ec.message()};
    auto object = decoding::asObject(root, "HistoryFile");
    if (!object)
        return object.error();
    const boost::json::object& o = *object.value();

    HistoryFile file;
    auto version = optionalInteger(o, "version", 1);
    if (!version)
        return version.error();
    file.version = version.value();
    auto lastRowID = optionalInteger(o, "lastRowID", 0);
    if (!lastRowID)
        return lastRowID.error();
    file.lastRowID = lastRowID.value();

    if (const auto* records = o.if_contains("records"); records && !records->is_null()) {
        if (!records->is_array())
            return DecodingError{DecodingError::Kind::TypeMismatch,
                                 "Expected to decode Array for key \"records\" but found another "
                                 "value instead."};
        file.records.reserve(records->get_array().size());
        for (const auto& item : records->get_array()) {
            auto record = decodeRecord(item);
            if (!record)
                return record.error();
            file.records.push_back(std::move(record).value());
        }
    }
    if (const auto* map = o.if_contains("uuidToBundleID"); map && !map->is_null()) {
        if (!map->is_object())
            return DecodingError{DecodingError::Kind::TypeMismatch,
                                 "Expected to decode Dictionary for key \"uuidToBundleID\" but "
                                 "found another value instead."};
        file.uuidToBundleID.reserve(map->get_object().size());
        for (const auto& kv : map->get_object()) {
            if (!kv.value().is_string())
                return DecodingError{DecodingError::Kind::TypeMismatch,
                                     "Expected to decode String in \"uuidToBundleID\" but found "
                                     "another value instead."};
            file.uuidToBundleID.emplace(std::string(kv.key()), std::string(kv.value().get_string()));
        }
    }
    return file;
}

namespace {

} // namespace

std::vector<NotificationRecord> merge(std::vector<NotificationRecord> existing,
                                      std::vector<NotificationRecord> incoming, std::size_t cap) {
    // Records are known by position: below existing.size() in `existing` (compacted in
    // place), above it in `added` (incoming records with a new id). An open-addressing
    // index of positions by id finds the record an incoming one replaces.
    std::vector<NotificationRecord> added;
    const std::size_t most = existing.size() + incoming.size();
    std::size_t capacity = 16;
    while (capacity < 2 * most)
        capacity *= 2;
    // Each entry keeps the upper half of its id's hash beside the position, so that a
    // probe touches a record (and its id's memory) only when the hashes agree.
    struct Entry {
        std::uint32_t position = ~std::uint32_t(0);
        std::uint32_t check = 0;
    };
    constexpr std::uint32_t emptySlot = ~std::uint32_t(0);
    std::vector<Entry> table(capacity);
    std::size_t kept = 0;
    const auto at = [&](std::uint32_t position) -> NotificationRecord& {
        return position < kept ? existing[position] : added[position - kept];
    };
    // The ids are hashed in one pass first, so that each lookup can fetch the table slot
    // of a later one ahead of time: the table is too large for the cache, and a lookup
    // that waits for memory is most of what a merge costs.
    std::vector<std::uint64_t> hashes(most);
    for (std::size_t i = 0; i < existing.size(); ++i)
        hashes[i] = quickHash(existing[i].id);
    for (std::size_t i = 0; i < incoming.size(); ++i)
        hashes[existing.size() + i] = quickHash(incoming[i].id);
    constexpr std::size_t ahead = 16;
    const auto prefetch = [&](std::size_t k) {
        if (k + ahead < most)
            __builtin_prefetch(&table[hashes[k + ahead] & (capacity - 1)]);
    };
    auto find = [&](const std::string& id, std::uint64_t h) -> Entry& {
        const auto check = std::uint32_t(h >> 32);
        std::size_t i = h & (capacity - 1);
        while (table[i].position != emptySlot &&
               (table[i].check != check || at(table[i].position).id != id))
            i = (i + 1) & (capacity - 1);
        table[i].check = check;
        return table[i];
    };

    // Existing records: the first of equal ids is kept, later ones are dropped.
    const std::size_t existingCount = existing.size();
    for (std::size_t i = 0; i < existingCount; ++i) {
        prefetch(i);
        Entry& slot = find(existing[i].id, hashes[i]);
        if (slot.position != emptySlot)
            continue;
        if (kept != i)
            existing[kept] = std::move(existing[i]);
        slot.position = std::uint32_t(kept++);
    }
    existing.resize(kept);

    for (std::size_t j = 0; j < incoming.size(); ++j) {
        prefetch(existingCount + j);
        NotificationRecord& r = incoming[j];
        Entry& slot = find(r.id, hashes[existingCount + j]);
        if (slot.position == emptySlot) {
            slot.position = std::uint32_t(kept + added.size());
            added.push_back(std::move(r));
            continue;
        }
        NotificationRecord& known = at(slot.position);
        if (known.firstSeenAt < r.firstSeenAt)
            r.firstSeenAt = known.firstSeenAt;
        // Field by field: a re-read event mostly carries the texts it had, and assigning
        // a text to one of the same length reuses its memory.
        known.id = r.id;
        known.rowID = r.rowID;
        known.bundleID = r.bundleID;
        known.appName = r.appName;
        known.notificationUUID = r.notificationUUID;
        known.agent = r.agent;
        known.kind = r.kind;
        known.deliveredAt = r.deliveredAt;
        known.firstSeenAt = r.firstSeenAt;
    }

    // Newest first: sort (time, position) keys, then move each kept record once.
    std::vector<timeorder::Key> order(kept + added.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = {at(i).deliveredAt.time_since_epoch().count(), i};
    timeorder::stableSort(order, true);
    std::vector<NotificationRecord> merged;
    merged.reserve(std::min(cap, order.size()));
    for (std::size_t k = 0; k < order.size() && k < cap; ++k)
        merged.push_back(std::move(at(order[k].second)));
    return merged;
}

} // namespace HistoryStore

} // namespace pelmora
