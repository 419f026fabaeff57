// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AutoTidy: the window's "自动整理" switch. On means an autostart entry that runs
// `sorvane watch` in every session, and a watcher started at once; off removes the
// entry and stops the running watcher (SIGTERM to the pid its lock file holds, only
// while the lock is held, so that a pid that ended and was reused is never signalled).
// The entry is the switch's memory: the switch is on exactly while it exists.

#include <string>

namespace sorvane {

struct AutoTidyPaths {
    std::string autostartEntry; // ~/.config/autostart/sorvane-watch.desktop
    std::string watchLock;      // the watcher's lock file (WatchCommand.h)
    std::string program;        // the sorvane executable
};

class AutoTidy {
public:
    explicit AutoTidy(AutoTidyPaths paths) : paths_(std::move(paths)) {}

    bool enabled() const;
    // Writes or removes the entry and starts or stops the watcher. Returns the error to
    // show, or an empty text on success.
    std::string setEnabled(bool on) const;
    // The entry's text: a hidden application that runs the watcher for the Desktop.
    std::string entryText() const;
    // Stops the running watcher, if any; whether one was running.
    bool stopWatcher() const;

private:
    AutoTidyPaths paths_;
};

} // namespace sorvane
