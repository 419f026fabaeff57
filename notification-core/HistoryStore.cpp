// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/HistoryStore.h"

#include "notification-core/RecordJson.h"
#include "notification-core/TextHash.h"
#include "platform/FileIo.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace pelmora {

// Keeps an archive of notification records in one JSON file and merges new records into a list.
// Loading clears leftovers of interrupted saves, reads the bytes and decodes them; a damaged file
// is renamed out of the way, if the mode allows, before the empty archive is returned, so that a
// later save does not replace it. Saving creates the folder first and then hands the encoded text
// to an atomic write. Disk and time are reached only through the FileAccess and Clock passed in,
// and nothing is remembered between calls. Errors travel as values: errno numbers from the file
// steps, a DecodingError from the parse. Merging works on lists in memory alone.
std::string SaveError::description() const {
    return std::strerror(code);
}

namespace HistoryStore {

namespace {

// Counts the copy just made, so setAside leaves at most four older ones beside it, provided the
// removals succeed.
constexpr std::size_t keptDamagedCopies = 5;

// "history.json" gives ".", "/history.json" gives "/" and "/a/b/history.json" gives "/a/b", so the
// result can be used as a folder in each case.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For a file directly under the root, substr(0, 0) would give an empty string instead of the
    // root folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "20231114T221320Z": sorts by time as text and holds no ":".
std::string compactUtc(Timestamp t) {
    // Dropping the separators turns "2023-11-14T22:13:20Z" into 16 characters, the length and
    // layout damagedCopyOrder checks for. The two must change together, or old copies are no
    // longer recognised and pile up.
    std::string iso = formatIso8601(t, DatePrecision::WholeSeconds);
    std::string out;
    for (char c : iso)
        if (c != '-' && c != ':')
            out += c;
    return out;
}

// True for an empty string, so a caller that needs at least one character has to test for that
// itself.
bool allOf(std::string_view s, bool (*test)(char)) {
    return std::all_of(s.begin(), s.end(), test);
}

// A plain range test does not depend on the locale and accepts bytes above 127, which file names
// may hold; std::isdigit is undefined for negative char values.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The time and same-second number of a name setAside makes ("<prefix>20231114T221320Z"
// or "<prefix>20231114T221320Z-<n>", n from 2), or none for any other name: a file the
// user or another program put there merely looks like a copy and is never removed.
std::optional<std::pair<std::string_view, std::uint64_t>>
damagedCopyOrder(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix))
        return std::nullopt;
    // From here on the view starts at the time. The stamp returned points into the caller's
    // string, which must outlive the result.
    name.remove_prefix(prefix.size());
    // The length is tested first, so that name[8] and name[15] are in range. Only the form is
    // checked, not whether the digits make a real date.
    if (name.size() < 16 || !allOf(name.substr(0, 8), isDigit) || name[8] != 'T' ||
        !allOf(name.substr(9, 6), isDigit) || name[15] != 'Z')
        return std::nullopt;
    const std::string_view stamp = name.substr(0, 16);
    // The first copy of a second has no suffix. Giving it number 1 sorts it before "-2".
    if (name.size() == 16)
        return std::pair{stamp, std::uint64_t(1)};
    // The name has at least 17 characters here, so substr cannot throw; a name that ends in "-"
    // gives an empty number, refused below.
    const std::string_view number = name.substr(17);
    // Nine digits at most keep std::stoull from overflowing, and a leading zero is refused because
    // std::to_string writes none.
    if (name[16] != '-' || number.empty() || number.size() > 9 || number[0] == '0' ||
        !allOf(number, isDigit))
        return std::nullopt;
    return std::pair{stamp, std::uint64_t(std::stoull(std::string(number)))};
}

// Moves a damaged archive out of the way and keeps the newest copies only. The copy just
// made is the newest whatever its name says (the clock may have gone back since an
// earlier copy); the others are ordered by the time and number in their names.
LoadReport setAside(const std::string& path, const platform::FileAccess& files,
                    const platform::Clock& clock, std::string reason) {
    LoadReport report;
    report.reason = std::move(reason);
    const std::string folder = folderOf(path);
    const std::string prefix = nameOf(path) + ".damaged-";
    const std::string made = prefix + compactUtc(clock.now());
    // Same folder as the archive, so the rename stays within one directory.
    std::string target = folder + "/" + made;
    // Never overwrite an earlier copy made within the same second.
    for (int n = 2; files.exists(target); ++n)
        target = folder + "/" + made + "-" + std::to_string(n);
    // On failure the archive is still at `path`, and no older copy is removed, since no new one
    // has taken its place.
    if (int error = files.rename(path, target)) {
        report.outcome = LoadReport::Outcome::Stuck;
        report.reason += std::string("; cannot move it aside: ") + std::strerror(error);
        return report;
    }
    report.outcome = LoadReport::Outcome::SetAside;
    report.setAsidePath = target;

    // Taken from `target`, not `made`, because the loop above may have added a number. Leaving
    // this name out of the list keeps the new copy from being removed when the clock has gone
    // back.
    const std::string madeName = nameOf(target);
    auto listing = files.listFolder(folder);
    // Holds views and pointers into listing.names, so the listing must stay alive and unchanged
    // until the removals are done.
    std::vector<std::pair<std::pair<std::string_view, std::uint64_t>, const std::string*>> older;
    for (const auto& name : listing.names)
        if (name != madeName)
            if (const auto order = damagedCopyOrder(name, prefix))
                older.emplace_back(*order, &name);
    // Compares the stamp as text and then the number as a number, so "-10" comes after "-9", which
    // plain text order would reverse.
    std::sort(older.begin(), older.end());
    // The same as i < older.size() - 4, written without a subtraction that would wrap around for
    // short lists. With six older copies i takes 0 and 1, leaving four; with three, 0 + 5 < 4 is
    // false and nothing is removed. A failed removal does not change the report.
    for (std::size_t i = 0; i + keptDamagedCopies < older.size() + 1; ++i)
        files.removeFile(folder + "/" + *older[i].second);
    return report;
}

bool isTemporaryNameCharacter(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `name` is a temporary file an interrupted save of `leaf` left behind: "." leaf
// "." and six letters or digits (the earlier writer, mkstemp), or "." leaf "." eight
// lower-case letters or digits ".tmp" (the platform's atomic writer).
bool isLeftoverTemporary(std::string_view name, std::string_view leaf) {
    // The order of the tests matters: the leading "." makes substr(1) valid, and a match with the
    // leaf makes the next substr valid. Either would throw on a shorter name.
    if (!name.starts_with('.') || name.substr(1, leaf.size()) != leaf ||
        name.substr(1 + leaf.size(), 1) != ".")
        return false;
    // What follows the second ".": "aB3xYz" for ".history.json.aB3xYz".
    const std::string_view rest = name.substr(leaf.size() + 2);
    if (rest.size() == 6)
        return allOf(rest, isTemporaryNameCharacter);
    // Eight characters and the four of ".tmp" make twelve, as in ".history.json.a1b2c3d4.tmp".
    return rest.size() == 12 && rest.ends_with(".tmp") &&
           allOf(rest.substr(0, 8), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'z'); });
}

// Removes what interrupted saves left: nothing else ever removes those files.
void removeLeftoverTemporaries(const std::string& path, const platform::FileAccess& files) {
    const std::string folder = folderOf(path);
    const std::string leaf = nameOf(path);
    for (const auto& name : files.listFolder(folder).names)
        if (isLeftoverTemporary(name, leaf))
            files.removeFile(folder + "/" + name);
}

// A missing key and an explicit null both give the fallback. Any other value goes to
// decoding::int64, whose error is passed on rather than hidden behind the fallback.
Decoded<std::int64_t> optionalInteger(const boost::json::object& o, std::string_view key,
                                      std::int64_t fallback) {
    const auto* v = o.if_contains(key);
    if (!v || v->is_null())
        return fallback;
    return decoding::int64(o, key);
}

} // namespace

std::string storeFolder(const std::string& applicationData) {
    return applicationData + "/Pelmora";
}

std::string historyFilePath(const std::string& applicationData) {
    return storeFolder(applicationData) + "/history.json";
}

// Decides whether load may move the file, so an error not listed leaves it in place. ENOENT would
// also give false, but load handles it before asking.
bool isDamage(int error) {
    switch (error) {
    case ELOOP:                  // a symbolic link
    case EISDIR:                 // a folder
    case EINVAL:                 // a pipe or a device
    case ENXIO:                  // a socket
    case platform::fileTooLarge: // over maxArchiveBytes
        return true;
    default:
        return false;
    }
}

HistoryFile load(const std::string& path, const platform::FileAccess& files,
                 const platform::Clock& clock, LoadReport* report, LoadMode mode) {
    LoadReport outcome;
    HistoryFile result;
    const bool mayMove = mode == LoadMode::SetAsideDamaged;
    // The one place where the mode decides what happens to a damaged file: setAside renames it, or
    // a report is filled in and the disk is left alone. Both the read and the decode branch go
    // through it.
    const auto damaged = [&](std::string reason) {
        if (mayMove)
            return setAside(path, files, clock, std::move(reason));
        LoadReport left;
        left.outcome = LoadReport::Outcome::Damaged;
        left.reason = std::move(reason);
        return left;
    };
    if (mayMove)
        removeLeftoverTemporaries(path, files);
    // The size limit is passed to the read itself, so an oversized file comes back as an error
    // instead of as bytes to decode.
    const auto contents = files.readFile(path, maxArchiveBytes);
    if (contents.error == ENOENT) {
        outcome.outcome = LoadReport::Outcome::Missing;
    } else if (contents.error != 0 && !isDamage(contents.error)) {
        outcome.outcome = LoadReport::Outcome::Unreadable;
        outcome.reason = std::strerror(contents.error);
        outcome.readError = contents.error;
    } else if (contents.error != 0) {
        outcome = damaged(std::strerror(contents.error));
        // Set after the assignment, which replaces the whole report and would reset this to 0.
        // When the bytes were read but do not decode it stays 0, which tells the two kinds of
        // damage apart.
        outcome.readError = contents.error;
    } else if (auto decoded = decode(contents.bytes); decoded.ok()) {
        outcome.outcome = LoadReport::Outcome::Loaded;
        // The only assignment to `result`: every other branch returns the default, empty archive.
        result = std::move(decoded).value();
    } else {
        outcome = damaged(decoded.error().description);
    }
    // A caller that passes no report still gets the damaged file moved; only the account of it is
    // lost.
    if (report)
        *report = std::move(outcome);
    return result;
}

// An empty optional means success. The folder must exist before the write, because the temporary
// file is created in it.
std::optional<SaveError> save(const HistoryFile& file, const std::string& path,
                              const platform::FileAccess& files) {
    if (int error = files.createFolders(folderOf(path)))
        return SaveError{error};
    if (int error = files.writeFileAtomically(path, encode(file)))
        return SaveError{error};
    return std::nullopt;
}

// Writes the text directly, without building a JSON tree. The keys come out in alphabetical order
// because the code is laid out that way, so a new key has to be put in its sorted place by hand.
// Records are written in the order given.
std::string encode(const HistoryFile& file) {
    std::string out;
    // An estimate that saves reallocations, not a limit: 1,000 records and 100 map entries reserve
    // 64 + 400,000 + 8,000 = 408,064 bytes, and the string grows if they need more.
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
    // Sorting pointers gives the same text for the same content, whatever order the map iterates
    // in, without copying the strings.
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

// Stops at the first error and returns no partial archive. Keys other than the four read here are
// ignored, so they are gone after the next save.
Decoded<HistoryFile> decode(std::string_view text) {
    // One arena for the whole tree: the parse then costs a fraction of per-node allocation.
    boost::json::monotonic_resource arena;
    boost::system::error_code ec;
    // The tree uses the arena without owning it, so the arena is declared first and destroyed
    // last. What goes into `file` has to be copied out of the tree before the return.
    const boost::json::value root = boost::json::parse(text, ec, &arena);
    if (ec)
        return DecodingError{DecodingError::Kind::DataCorrupted,
                             "The given data was not valid JSON: " + ec.message()};
    auto object = decoding::asObject(root, "HistoryFile");
    if (!object)
        return object.error();
    const boost::json::object& o = *object.value();

    HistoryFile file;
    // The fallback is 1, not the 2 a new HistoryFile starts with: the text "{}" decodes to version
    // 1, row id 0, no records and an empty map.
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
            // One unreadable record fails the whole archive, which load then treats as damaged
            // instead of dropping the record silently.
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

// With existing a(5), b(3), a(9), incoming b(7), c(5) and cap 2, where the number is deliveredAt,
// the list becomes a(5), b(7), c(5); sorting gives b(7), a(5), c(5), and the cut leaves b(7),
// a(5).
std::vector<NotificationRecord> merge(std::vector<NotificationRecord> existing,
                                      std::vector<NotificationRecord> incoming, std::size_t cap) {
    // The first existing record of each id, then incoming records with new ids in arrival
    // order; `position` finds the record of an id in that list.
    std::vector<NotificationRecord> merged;
    merged.reserve(existing.size() + incoming.size());
    std::unordered_map<std::string, std::size_t, TextHash> position;
    position.reserve(existing.size() + incoming.size());
    // merged.size() is the index the record gets if it is pushed next. A repeated id is not
    // inserted, so the later record is dropped. The map copies the id, which makes the move
    // afterwards harmless.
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
        // Has to come before the assignment below, which overwrites the known firstSeenAt. The
        // same path handles an id that appears twice in `incoming`: the later record wins, with
        // the earliest time.
        r.firstSeenAt = std::min(known.firstSeenAt, r.firstSeenAt);
        known = std::move(r);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const NotificationRecord& a, const NotificationRecord& b) {
                         return a.deliveredAt > b.deliveredAt;
                     });
    // Without the test, a cap above the size would form an iterator past the end. A cap of 0
    // empties the list.
    if (merged.size() > cap)
        merged.erase(merged.begin() + std::ptrdiff_t(cap), merged.end());
    return merged;
}

} // namespace HistoryStore

} // namespace pelmora
