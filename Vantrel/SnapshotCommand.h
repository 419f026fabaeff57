// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshot command: `vantrel --snapshot [--interval SECONDS] [--json] [--by-app]` takes two
// samples SECONDS apart (default 1), with the desktop's running applications, and
// prints the second as a table or as JSON. It needs no display and no GUI application
// object, so it also checks the process core from outside.

#include "ProcessCore/ProcessTypes.h"
#include "platform/Locale.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

struct SnapshotOptions {
    double interval = 1.0; // seconds between the two samples
    bool json = false;
    bool byApp = false; // the table lists applications with their totals first
    bool operator==(const SnapshotOptions&) const = default;
};

// The options from the arguments after the program name, which must include
// "--snapshot", or the one line that says what is not understood.
std::variant<SnapshotOptions, std::string>
parseSnapshotArguments(const std::vector<std::string>& arguments);

// {"timestamp": ISO 8601 UTC, "systemCPU": number or null, "rows": [...],
// "applications": [...]}, rows in the sampler's order, each with its "applicationId"
// (null for none), keys sorted, one line.
std::string snapshotJson(const processcore::ProcessSnapshot& snapshot);

// A table for people: the machine's CPU, then one line per process; `byApp`: one line
// per application with its totals, its processes indented below it, then the processes
// of no application.
std::string snapshotTable(const processcore::ProcessSnapshot& snapshot,
                          const platform::Locale& locale, bool byApp = false);

// Every use of the program but its window: the snapshot, --help and --version. Returns
// the exit status (0; 1 when the output could not be written; 2 for arguments it does not
// understand, with a one-line reason and the usage on `err`).
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace vantrel
