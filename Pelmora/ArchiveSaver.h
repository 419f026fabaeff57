// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ArchiveSaver: writes the store's archive: 3 seconds after a change (a pending save keeps
// its time), at once when asked (clearing, quitting), and never when this run may not
// replace the file. Scheduled saves are written on a worker of the saver's own when so
// configured, from a snapshot of the shared records, in the order taken.

#include "notification-core/ArchiveRecords.h"
#include "notification-core/HistoryStore.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"

#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelmora {

// The archive as it is at one moment; the records are shared, not copied.
struct ArchiveSnapshot {
    std::int64_t version = 2;
    std::int64_t lastRowID = 0;
    std::vector<RecordRef> records;
    UUIDMap uuidToBundleID;

    HistoryFile toFile() &&;
};

class ArchiveSaver {
public:
    // `snapshot` gives the archive as it is now; it is called on the calling thread.
    // `onWorker`: scheduled saves are written on the saver's worker, else at once.
    ArchiveSaver(platform::TimerSource& timers, const platform::FileAccess& files, std::string path,
                 bool onWorker, std::function<ArchiveSnapshot()> snapshot);
    // Waits for a write still running: its file is complete.
    ~ArchiveSaver();
    ArchiveSaver(const ArchiveSaver&) = delete;
    ArchiveSaver& operator=(const ArchiveSaver&) = delete;

    // Whether the archive in memory differs from what was last written (or read).
    void markDirty() { dirty_ = true; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    // False when saving could destroy records this run never saw: the file could not be
    // read for a passing reason, or it was damaged and could not be moved aside.
    bool writable() const { return writable_; }
    void setWritable(bool writable) { writable_ = writable; }

    // A save 3 seconds from now, unless one is pending already.
    void schedule();
    // Drops the pending save, if any.
    void cancelScheduled();
    // Writes the archive at once, after any save still running on the worker.
    void saveNow();
    // Returns when no write runs on the worker.
    void waitForWrites() { pool_.waitForDone(); }

private:
    // A scheduled save: a snapshot taken here, serialized and written on the worker (in
    // the order taken), or at once without one.
    void saveScheduled();
    // Whether the archive needs writing now.
    bool saveWanted() const;

    platform::TimerSource& timers_;
    const platform::FileAccess& files_;
    std::string path_;
    bool onWorker_;
    std::function<ArchiveSnapshot()> snapshot_;
    bool dirty_ = false;
    bool writable_ = true;
    platform::TimerSource::TimerId timer_ = 0;
    // The saving worker (one thread, so writes land in the order they were taken) and
    // the snapshots handed to it so far; a failed write marks the archive for the next
    // save unless a later snapshot is on its way.
    QThreadPool pool_;
    std::uint64_t savesTaken_ = 0;
    // The last snapshot whose write failed; none at first.
    std::atomic<std::uint64_t> failedSave_{~std::uint64_t(0)};
};

} // namespace pelmora
