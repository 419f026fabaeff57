// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FolderWatcher: tidies one folder as files arrive in it, and only files that are
// finished.
//
// It reacts to an entry being closed after writing or renamed into the folder, never
// to its creation. A file is moved once its events have settled, no process has it
// open for writing (or, where the system cannot tell, it has been quiet for a while),
// and the scan offers it: the stay rules keep launchers, unfinished downloads and their
// placeholders, locked documents and hidden files where they are. The moves go through
// Organizer::applyJoining, the same guarded, journaled, no-replace path as an apply;
// moves within one batch window join one batch. Entries present when the watch began,
// and entries the watcher or an undo brought back, are left alone: an undo is never
// tidied away again. An overflow of the event queue rescans the folder.

#include "organizer-core/Organizer.h"
#include "platform/Clock.h"
#include "platform/FolderEvents.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

struct WatchOptions {
    FolderRule rule = FolderRule::kind;
    bool includeFolders = false;
    // Events of one burst are handled together once none came for this long.
    std::chrono::milliseconds settle{300};
    // Where the system cannot tell whether a writer holds a file: how long the file
    // must have had no event before it moves.
    std::chrono::milliseconds quietPeriod{3000};
    // Moves within this time of a batch's first move join that batch.
    std::chrono::milliseconds batchWindow{std::chrono::minutes(1)};
};

// One round of moves.
struct WatchReport {
    std::string batchId;                 // the batch the moves went into
    std::vector<OrganizationItem> moved; // in preview order
    std::vector<OrganizationIssue> issues;
    std::optional<Failure> failure; // the round failed as a whole (nothing moved)
};

class FolderWatcher {
public:
    FolderWatcher(const Organizer& organizer, platform::FolderEvents& events,
                  const platform::Clock& clock, WatchOptions options);

    // Watches `folder` until stop(); each round of moves (or failed round) goes to
    // `report`. Fails when the folder cannot be watched or opened, or with
    // changedFolder when it is removed or moved away while watched.
    // `watching` is called once the watch is in place, before the first event is read.
    Expected<void> run(const std::string& folder,
                       const std::function<void(const WatchReport&)>& report,
                       const std::function<void()>& watching = {});
    // Ends run() soon; safe from a signal handler and from another thread.
    void stop();

private:
    const Organizer& organizer_;
    platform::FolderEvents& events_;
    const platform::Clock& clock_;
    WatchOptions options_;
    std::atomic<bool> stopping_{false};
};

} // namespace desktop
