// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/ArchiveSaver.h"

#include <memory>
#include <utility>

namespace pelmora {

HistoryFile ArchiveSnapshot::toFile() && {
    HistoryFile file;
    file.version = version;
    file.lastRowID = lastRowID;
    file.records.reserve(records.size());
    for (const RecordRef& r : records)
        file.records.push_back(r->record);
    file.uuidToBundleID = std::move(uuidToBundleID);
    return file;
}

ArchiveSaver::ArchiveSaver(platform::TimerSource& timers, const platform::FileAccess& files,
                           std::string path, bool onWorker,
                           std::function<ArchiveSnapshot()> snapshot)
    : timers_(timers), files_(files), path_(std::move(path)), onWorker_(onWorker),
      snapshot_(std::move(snapshot)) {
    pool_.setMaxThreadCount(1);
}

ArchiveSaver::~ArchiveSaver() {
    pool_.waitForDone();
    cancelScheduled();
}

void ArchiveSaver::schedule() {
    // A pending save keeps its time: were each poll to put it off again, polls spaced
    // closer than the delay would leave everything unsaved until quit.
    if (timer_ != 0)
        return;
    timer_ = timers_.start(std::chrono::seconds(3), [this] {
        timer_ = 0;
        saveScheduled();
    });
}

void ArchiveSaver::cancelScheduled() {
    if (timer_ != 0)
        timers_.cancel(timer_);
    timer_ = 0;
}

bool ArchiveSaver::saveWanted() const {
    if (!writable_)
        return false; // the records stay in memory for this run
    // An archive that did not change since it was last written or read is not written
    // again, unless its file has gone meanwhile (deleted while the program ran); a failed
    // save leaves it marked, so the next scheduled save tries again.
    return dirty_ || failedSave_.load() == savesTaken_ || !files_.exists(path_);
}

void ArchiveSaver::saveNow() {
    // An older snapshot still being written must not land after this one.
    pool_.waitForDone();
    if (!saveWanted())
        return;
    ++savesTaken_;
    if (!HistoryStore::save(snapshot_().toFile(), path_, files_))
        dirty_ = false;
}

void ArchiveSaver::saveScheduled() {
    if (!onWorker_) {
        saveNow();
        return;
    }
    if (!saveWanted())
        return;
    // The snapshot shares the immutable records; copying and encoding them is the
    // worker's part.
    auto snapshot = std::make_shared<ArchiveSnapshot>(snapshot_());
    dirty_ = false;
    const std::uint64_t taken = ++savesTaken_;
    pool_.start([this, snapshot = std::move(snapshot), taken]() mutable {
        HistoryFile file = std::move(*snapshot).toFile();
        snapshot.reset();
        if (HistoryStore::save(file, path_, files_))
            failedSave_.store(taken); // tried again at the next save, unless a later one went
    });
}

} // namespace pelmora
