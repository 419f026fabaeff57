#include "notification-core/HistoryStore.h"

#include "notification-core/RecordJson.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxFileAccess.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace pelmora {

std::string SaveError::description() const {
    return std::strerror(code);
}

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
LoadReport setAside(const std::string& path, const platform::FileAccess& files,
                    const platform::Clock& clock, std::string reason) {
    LoadReport report;
    report.reason = std::move(reason);
    const std::string folder = folderOf(path);
    const std::string prefix = nameOf(path) + ".damaged-";
    std::string target = folder + "/" + prefix + compactUtc(clock.now());
    // Never overwrite an earlier copy made within the same second.
    for (int n = 2; files.exists(target); ++n)
        target = folder + "/" + prefix + compactUtc(clock.now()) + "-" + std::to_string(n);
    if (int error = files.rename(path, target)) {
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

std::string storeFolder() {
    return platform::applicationDataFolder() + "/Pelmora";
}

std::string historyFilePath() {
    return storeFolder() + "/history.json";
}

HistoryFile load(const std::string& path, LoadReport* report) {
    static const platform::SystemClock clock;
    return load(path, systemFiles(), clock, report);
}

HistoryFile load(const std::string& path, const platform::FileAccess& files,
                 const platform::Clock& clock, LoadReport* report) {
    LoadReport outcome;
    HistoryFile result;
    const auto contents = files.readFile(path, maxArchiveBytes);
    if (contents.error == ENOENT) {
        outcome.outcome = LoadReport::Outcome::Missing;
    } else if (contents.error != 0) {
        outcome = setAside(path, files, clock, std::strerror(contents.error));
        outcome.readError = contents.error;
    } else if (auto decoded = decode(contents.bytes); decoded.ok()) {
        outcome.outcome = LoadReport::Outcome::Loaded;
        result = std::move(decoded).value();
    } else {
        outcome = setAside(path, files, clock, decoded.error().description);
    }
    if (report)
        *report = std::move(outcome);
    return result;
}

std::optional<SaveError> save(const HistoryFile& file, const std::string& path) {
    return save(file, path, systemFiles());
}

std::optional<SaveError> save(const HistoryFile& file, const std::string& path,
                              const platform::FileAccess& files) {
    if (int error = files.createFolders(folderOf(path)))
        return SaveError{error};
    if (int error = files.writeFileAtomically(path, encode(file)))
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
        recordjson::appendRecord(out, r, DatePrecision::Milliseconds,
                                 platform::json::Style::Compact, 1);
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
            file.uuidToBundleID.emplace(std::string(kv.key()),
                                        std::string(kv.value().get_string()));
        }
    }
    return file;
}

std::vector<NotificationRecord> merge(std::vector<NotificationRecord> existing,
                                      std::vector<NotificationRecord> incoming, std::size_t cap) {
    // The first existing record of each id, then incoming records with new ids in arrival
    // order; `position` finds the record of an id in that list.
    std::vector<NotificationRecord> merged;
    merged.reserve(existing.size() + incoming.size());
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(existing.size() + incoming.size());
    for (auto& r : existing)
        if (position.emplace(r.id, merged.size()).second)
            merged.push_back(std::move(r));
    for (auto& r : incoming) {
        const auto [found, isNew] = position.emplace(r.id, merged.size());
        if (isNew) {
            merged.push_back(std::move(r));
            continue;
        }
        NotificationRecord& known = merged[found->second];
        r.firstSeenAt = std::min(known.firstSeenAt, r.firstSeenAt);
        known = std::move(r);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const NotificationRecord& a, const NotificationRecord& b) {
                         return a.deliveredAt > b.deliveredAt;
                     });
    if (merged.size() > cap)
        merged.erase(merged.begin() + std::ptrdiff_t(cap), merged.end());
    return merged;
}

} // namespace HistoryStore

} // namespace pelmora
