// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `sorvane watch`: tidies one folder as finished files arrive in it, until SIGTERM or
// SIGINT. Each round of moves is one line per item on standard output
// ("name → 桌面分类/group"), after a line naming the batch; failures go to standard
// error and the watch goes on. Exit status 0 after a stop by signal, 1 when the folder
// cannot be watched or goes away, or when another watcher of the user runs already.

#include "Sorvane/CommandLine.h"
#include "organizer-core/FolderRule.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace sorvane {

// "~/.local/share/Sorvane/watch.lock": held by the running watcher, holding its pid.
std::filesystem::path watchLockPath(const desktop::Organizer& organizer);

int runWatch(const std::string& folder, desktop::FolderRule rule, bool includeFolders,
             const CommandLineContext& context, std::ostream& out, std::ostream& err);

} // namespace sorvane
