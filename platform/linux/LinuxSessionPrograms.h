// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Programs that run for the whole session on the user's behalf: the autostart entry that
// starts one at every login, starting one now detached from whoever asked, and stopping
// the one that holds its lock file. Plain C++ over system calls: the recorder, which
// loads no Qt, uses it as Pelmora and Sorvane do.

#include <chrono>
#include <string>
#include <vector>

namespace platform {

// A desktop entry's Exec argument for `text`: quoted, with the characters the desktop
// entry format reserves inside quotes escaped, then the string value's own escapes (a
// backslash doubled) and a literal "%" written "%%", so that a session runs exactly
// `text`.
std::string desktopExecArgument(const std::string& text);

// "$XDG_CONFIG_HOME/autostart/<name>" (by default ~/.config/autostart/<name>).
std::string autostartEntryPath(const std::string& name);

// Writes `text` as the autostart entry `path` atomically (its folder made when missing),
// or removes it (a missing entry is no error). 0, or the errno of the step that failed.
int writeAutostartEntry(const std::string& path, const std::string& text);
int removeAutostartEntry(const std::string& path);
// Whether `path` is a regular file (a link or a folder does not count).
bool autostartEntryExists(const std::string& path);

// How a detached start went.
enum class DetachedStart {
    ready,     // the program wrote a line to its readiness descriptor
    ended,     // it closed the descriptor (ended) without writing
    timedOut,  // it wrote nothing within the time given
    notStarted // fork or exec failed (the errno is given)
};

// Starts `argv` (argv[0] an absolute path) in a session of its own, as a grandchild that
// the caller never waits for, with /dev/null as its standard input, output and error and
// no other descriptor of the caller; `readyOption` followed by a descriptor number is
// added to the arguments, and the start waits up to `timeout` for a line on it.
DetachedStart startDetached(const std::vector<std::string>& argv, const std::string& readyOption,
                            std::chrono::milliseconds timeout, int* error = nullptr);

// How a stop went.
enum class LockHolderStop {
    notRunning,  // nobody holds the lock
    stopped,     // the holder was signalled and has ended
    stillRunning // signalled, but still there after the time given
};

// Stops the process that holds the flock() of `lockPath` and wrote its pid at its start.
// The process is signalled through a pidfd, and only when that very process has the lock
// file open and its executable's name is `programName`: a pid read from the file that
// ended and was reused by another program is never signalled.
LockHolderStop stopLockHolder(const std::string& lockPath, const std::string& programName,
                              std::chrono::milliseconds timeout);

// The pid of the holder of `lockPath` as stopLockHolder() identifies it, or 0.
int lockHolderPid(const std::string& lockPath, const std::string& programName);

} // namespace platform
