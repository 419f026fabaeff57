// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's list of recently used files (freedesktop's recently-used.xbel, where
// file managers and editors read "recent files") kept pointing at moved files: every
// entry whose location is a moved path, or lies inside a moved folder, is rewritten to
// the new place. The file is read, patched and replaced atomically; when another
// program changed it meanwhile, it is read again and patched anew, so that neither
// program's change is lost.

#include "organizer-core/Expected.h"
#include "platform/FileIo.h"

#include <string>
#include <string_view>
#include <vector>

namespace desktop {

struct MovedPath {
    std::string from; // absolute paths
    std::string to;
    bool operator==(const MovedPath&) const = default;
};

// The text with every href of a moved path rewritten; how many were.
std::string patchRecentFiles(std::string_view xbel, const std::vector<MovedPath>& moves,
                             std::size_t* rewritten = nullptr);

// Patches the file at `path` in place. A missing file, or one without any entry of a
// moved path, is left untouched and is no failure; the result is how many entries were
// rewritten. Fails with a PlatformError when it cannot be read or replaced.
Expected<std::size_t>
rewriteRecentFiles(const std::string& path, const std::vector<MovedPath>& moves,
                   const platform::FileCalls& calls = platform::FileCalls::real());

} // namespace desktop
