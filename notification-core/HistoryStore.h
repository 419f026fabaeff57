// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notification archive: its content (HistoryFile) and the operations that locate,
// read, write and merge it (HistoryStore). The file is one compact JSON object with
// sorted keys and timestamps in UTC with milliseconds, ~/.local/share/Pelmora/history.json.

#include "notification-core/BiomeReader.h"
#include "notification-core/Decoding.h"
#include "notification-core/NotificationRecord.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

struct HistoryFile {
    std::int64_t version = 2;   // a new archive has 2; a file without the key reads as 1
    std::int64_t lastRowID = 0; // carried through unchanged
    std::vector<NotificationRecord> records; // newest deliveredAt first
    UUIDMap uuidToBundleID;                  // notification UUID → bundle identifier

    // The default value is the empty archive: version 2, no records, an empty map.
    bool operator==(const HistoryFile&) const = default;
};

// Why a save failed: the errno of the step that failed.
struct SaveError {
    int code = 0;
    std::string description() const;
    bool operator==(const SaveError&) const = default;
};

// What load found, for callers that want to tell the user.
struct LoadReport {
    enum class Outcome {
        Loaded,   // the archive was read
        Missing,  // there was no file: the empty archive
        SetAside, // the file is damaged (see isDamage); it was moved to setAsidePath
        Stuck,    // the file is damaged, and could not be moved aside
        // The read failed for a passing reason (permission, an I/O error, no descriptor
        // left): the file says nothing about its content, and another run may read it
        // well. It was left as it is.
        Unreadable,
        Damaged, // the file is damaged and was left as it is (LoadMode::LeaveAsItIs)
    };
    Outcome outcome = Outcome::Missing;
    std::string setAsidePath;
    std::string reason; // the decoding error or errno text, unless Loaded or Missing
    int readError = 0;  // the errno of a read that failed; 0 when the file was read or missing
};

// What load may do with a damaged archive.
enum class LoadMode {
    SetAsideDamaged, // move it aside, so that the next save cannot replace it
    LeaveAsItIs,     // touch nothing (a run that writes nothing)
};

namespace HistoryStore {

// The largest archive read (512 MB, over a million records): a larger file is treated
// as a damaged one, so that a stray huge file cannot exhaust memory.
inline constexpr std::size_t maxArchiveBytes = std::size_t(512) << 20;

// `applicationData` + "/Pelmora": the program passes platform::applicationDataFolder().
std::string storeFolder(const std::string& applicationData);
// storeFolder(applicationData) + "/history.json".
std::string historyFilePath(const std::string& applicationData);

// Whether a read that failed with `error` shows the file itself to be damaged: a link,
// a folder or anything else that is not a regular file, or a file over the size limit.
// Any other error (EACCES, EPERM, EIO, EMFILE, ENFILE, …) says nothing about the file.
bool isDamage(int error);

// The archive at `path`; never fails. A missing file gives the empty archive, and so
// does a file that could not be read for a passing reason (left as it is, Unreadable).
// A symbolic link is not followed. A file that is damaged or does not decode is renamed to
// "<name>.damaged-<UTC time>" in the same folder before anything could replace it, and
// the empty archive is returned. Five such copies are kept: the one just made and the
// four newest others by the time in their names; names of any other form are never
// removed. Temporary files that interrupted saves left in the folder are removed first.
// With LoadMode::LeaveAsItIs nothing in the folder is renamed or removed.
HistoryFile load(const std::string& path, const platform::FileAccess& files,
                 const platform::Clock& clock, LoadReport* report = nullptr,
                 LoadMode mode = LoadMode::SetAsideDamaged);

// Writes the archive atomically (a temporary file beginning with "." in the same
// folder, flushed, renamed into place), creating the folder with its parents first.
// On failure the previous file is untouched.
std::optional<SaveError> save(const HistoryFile& file, const std::string& path,
                              const platform::FileAccess& files);

// The merged list: existing records indexed by id (the first of equal ids kept), each
// incoming record replacing the indexed one of its id while keeping the earlier
// firstSeenAt, then newest deliveredAt first (equal times keep no particular order;
// here: existing order, then arrival), cut to the `cap` newest. The store merges
// through ArchiveRecords; this plain statement of the rule is its yardstick in tests
// and benchmarks. Pass the lists with std::move when they are not needed afterwards.
std::vector<NotificationRecord> merge(std::vector<NotificationRecord> existing,
                                      std::vector<NotificationRecord> incoming, std::size_t cap);

// The file's text and its decoding ("bad ISO8601 date: …" for an unreadable timestamp).
std::string encode(const HistoryFile& file);
Decoded<HistoryFile> decode(std::string_view text);

} // namespace HistoryStore

} // namespace pelmora
