// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sorvane's command line: the organizer's engine for scripts and for people who live in
// a terminal. It works without a display and without a GUI application object.
//
//   sorvane preview [FOLDER] [--by kind|month] [--include-folders] [--json]
//   sorvane apply [FOLDER] [--by kind|month] [--include-folders] [--only NAME]... [--json]
//   sorvane history [--json]
//   sorvane undo BATCH-ID [--json]
//   sorvane watch [FOLDER] [--by kind|month] [--include-folders]   (WatchCommand.h)
//   sorvane --help | --version
//
// Exit status: 0 success; 3 success with per-item issues, --only names that cannot be
// moved, a journal record that could not be updated after the moves, a category folder
// a preview could not look into, or journal records history could not read (each a
// warning on standard error); 1 the operation failed (its message on standard error),
// also undo of a batch already undone; 2 usage error.
// Text output shows names with the characters that act on a terminal escaped.

#include "organizer-core/Organizer.h"
#include "platform/Locale.h"

#include <ostream>
#include <string>
#include <vector>

namespace sorvane {

namespace ExitStatus {
inline constexpr int success = 0;
inline constexpr int failure = 1;
inline constexpr int usage = 2;
inline constexpr int issues = 3;
} // namespace ExitStatus

struct CommandLineContext {
    const desktop::Organizer& organizer;
    const platform::Locale& locale;
    std::string desktopFolder; // FOLDER when none is given
    std::string homeFolder;    // shown as "~" in paths; empty: none, and commands fail
};

// Runs one command; `arguments` excludes the program name.
int runCommandLine(const std::vector<std::string>& arguments, const CommandLineContext& context,
                   std::ostream& out, std::ostream& err);

std::string usageText();

} // namespace sorvane
