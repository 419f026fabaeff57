// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which application each process of a sample belongs to, and each application's totals.
//
// The control group decides first: a process whose group is named for an application
// (ApplicationGroup.h) with an installed desktop entry belongs to it. The windows decide
// where the group cannot: a process with windows of its own in no such group, or in the
// group of another application (a program started from a terminal shares the
// terminal's group), belongs to the application of its windows, and so do its
// descendants in the same group. Every other process belongs to no application.
//
// A group counts as the application's own while none of its processes went to another
// application by its windows; the CPU of an own group is the group's own figure, which
// includes children that came and went between two samples.

#include "ProcessCore/ProcessTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace processcore {

struct ApplicationSources {
    // The applications of the processes with windows, by pid (may be empty).
    const ApplicationMap* windows = nullptr;
    // The installed application with this desktop-entry id (name, entry path, whether it
    // is a regular application); std::nullopt when none is installed.
    std::function<std::optional<ApplicationSample>(std::string_view id)> entry;
    // The CPU use of a whole group since the previous sample, percent of one core; a
    // negative value when there is no figure (a new group, an unreadable one).
    std::function<double(const std::string& group)> groupCpu;
};

// Sets applicationId, isApplication, isForegroundApp and (where it has none)
// bundlePath of the rows, and gives the applications in the order of their first rows.
std::vector<ApplicationSummary> groupApplications(std::vector<ProcessRow>& rows,
                                                  const ApplicationSources& sources);

} // namespace processcore
