// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Organizer: scans a folder into a preview, moves the chosen items into category
// folders inside the output folder "桌面分类", undoes an applied batch, and lists the
// journal of applied batches.
//
// All four operations block and may take noticeable time on large folders. Each
// returns its result or one Failure: an OrganizerError, or a PlatformError from listing
// folders or reading, writing and decoding journal files. Per-item problems of apply
// and undo are issues in the result, not failures.
//
// The journal is one folder with one compact JSON file per batch ("<ID>.json") and an
// empty "write.lock". Apply, undo and history hold an exclusive, non-waiting flock on
// that lock file, so a second holder (another window, another process) fails at once
// with busy. The organizer keeps no state between calls; one instance may serve
// several threads.

#include "organizer-core/Expected.h"
#include "organizer-core/FolderRule.h"
#include "organizer-core/OrganizationModel.h"
#include "organizer-core/RecentFiles.h"
#include "organizer-core/SystemCalls.h"
#include "platform/Clock.h"
#include "platform/FileTypes.h"
#include "platform/Locale.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// What the organizer reads from the system besides the file system: the type database
// and the user's locale (grouping and name order), and the clock (batch times). The
// referenced objects must outlive the Organizer.
struct OrganizerServices {
    const platform::Locale& locale;
    const platform::FileTypes& fileTypes;
    const platform::Clock& clock;
    const SystemCalls& calls = SystemCalls::real();
    // The desktop's recently-used list, kept pointing at what apply and undo move
    // (RecentFiles.h); empty: none.
    std::string recentFiles = {};
};

class Organizer {
public:
    static constexpr std::string_view outputName = "桌面分类";
    static constexpr std::string_view lockName = "write.lock";
    // The largest ".hidden" list a scan reads; a larger one hides nothing.
    static constexpr std::size_t hiddenListLimit = std::size_t(1) << 20;
    // Far above any real batch (10,000 items are about 2 MB): a larger journal file is
    // damaged, and is never read into memory.
    static constexpr std::size_t journalRecordLimit = std::size_t(256) << 20;

    Organizer(std::filesystem::path journalFolder, OrganizerServices services);

    // The folder's top-level items that can be moved, in the file browser's name order.
    // Takes no journal lock.
    Expected<OrganizationPreview> preview(const std::string& folder, FolderRule rule,
                                          bool includeFolders) const;
    // Moves the preview's items named in `names` (conflicting ones never) and records
    // the batch, whose id goes to `batchId` once it is saved. An empty selection returns
    // zero moved and writes nothing. Before anything is written, a journal folder without
    // room for the batch's two records fails with journalFull. A failure returned after
    // `batchId` is set comes before any move; a failure of the final save after the moves
    // is the result's journalFailure.
    Expected<OrganizationResult> apply(const OrganizationPreview& preview,
                                       const std::set<std::string>& names,
                                       std::string* batchId = nullptr) const;
    // As apply, but the moves join batch `batchId` when it is still open and of the same
    // folder (one record for what a watcher moves within a while); otherwise they start
    // a new batch, marked as the watcher's. `batchId` is then the batch they went into.
    Expected<OrganizationResult> applyJoining(const OrganizationPreview& preview,
                                              const std::set<std::string>& names,
                                              std::string& batchId) const;
    // Moves the items of batch `id` back. `id` is a UUID in any case; anything else
    // fails with invalidPath, since it names a journal file. A batch without a file fails
    // with a PlatformError "找不到批次 <ID>。" whose code is ENOENT. A failure to save
    // the closed batch is the result's journalFailure. The batch's folder goes to
    // `batchFolder` once its record is read, so that later failures can name it.
    Expected<OrganizationResult> restore(std::string_view id,
                                         std::string* batchFolder = nullptr) const;
    // Every batch in the journal, newest first. Only regular files named "<ID>.json"
    // (upper case) are batch files. A batch file that cannot be read or decoded is left
    // out and goes to `unreadable` (its file name and the error), so one damaged record
    // does not hide the others.
    Expected<std::vector<MoveBatch>>
    history(std::vector<OrganizationIssue>* unreadable = nullptr) const;

    // The file of batch `id` in the journal.
    std::filesystem::path batchPath(std::string_view id) const;

    const std::filesystem::path& journalFolder() const { return journalFolder_; }

private:
    Expected<OrganizationResult> applyBatch(const OrganizationPreview& preview,
                                            const std::set<std::string>& names,
                                            std::string& batchId, bool join) const;
    // Fails with journalFull when the journal's folder cannot take both records of
    // `batch` (the first and the final save).
    Expected<void> checkJournalRoom(const MoveBatch& batch) const;
    void removeStaleTemporaries() const;
    void keepRecentFiles(const std::vector<MovedPath>& paths) const;
    Expected<void> save(const MoveBatch& batch) const;
    Expected<MoveBatch> load(const std::filesystem::path& file, std::string_view id) const;
    template <class T> Expected<T> withJournalLock(const std::function<Expected<T>()>& body) const;

    std::filesystem::path journalFolder_;
    OrganizerServices services_;
};

// `folder` made absolute and standardised, with every symbolic link resolved where the
// path exists; otherwise the standardised absolute path as given.
std::string resolvedFolderPath(const std::string& folder);

struct ListedEntry {
    std::string name;
    bool listedHidden = false; // named by the folder's ".hidden" file
};
// Every entry of a folder but "." and "..", in listing order. Listed through `dir`'s
// own object, not its path.
Expected<std::vector<ListedEntry>> listEntries(int dirFd, const std::string& pathForErrors);

// Whether a folder of this name is presented as one document: an application bundle
// (".app", in any case).
bool isPackageName(std::string_view name);

} // namespace desktop
