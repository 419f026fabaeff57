// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording is the user's choice: turning it on starts the recorder now, detached from
// whoever asked (Pelmora's button or `pelmora-recorder --enable`), and writes the user's
// autostart entry so that every later session starts it too; turning it off stops the
// running recorder and removes the entry. Nothing is installed for every user.

#include <string>

namespace pelmora {

inline constexpr const char* recorderProgramName = "pelmora-recorder";

// ~/.config/autostart/pelmora-recorder.desktop ($XDG_CONFIG_HOME honoured).
std::string recorderAutostartPath();
// The entry's text: runs `program` (an absolute path), quoted as desktop entries ask.
std::string recorderAutostartEntry(const std::string& program);
// Whether the user's autostart entry exists.
bool recorderAutostartEnabled();

// The recorder's executable: `pelmora-recorder` in the folder of the running program
// (the programs are installed side by side; the recorder finds itself), else the first
// one in an absolute folder of $PATH; "" when none.
std::string findRecorderProgram();

// The pid of the session's running recorder, or 0.
int runningRecorderPid();

// The outcome of turning recording on or off: the line to show, and whether it worked.
struct RecordingChange {
    bool ok = false;
    std::string message;
    bool operator==(const RecordingChange&) const = default;
};

// Starts `program` detached unless a recorder runs (waiting until it records), then
// writes the autostart entry. The entry is written only once a recorder runs.
RecordingChange enableRecording(const std::string& program);
// Stops the running recorder, if any, and removes the autostart entry.
RecordingChange disableRecording();

} // namespace pelmora
