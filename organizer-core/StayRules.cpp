// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/StayRules.h"

#include "organizer-core/FolderRule.h"

#include <algorithm>
#include <string>

namespace desktop {

namespace {

// What browsers and download tools call a file while they write it: Chromium
// ".crdownload", Firefox ".part", WebKit ".wkdownload", Epiphany ".partial".
constexpr std::string_view downloadExtensions[] = {"crdownload", "part", "wkdownload", "partial"};

bool isDownloadExtension(std::string_view extension) {
    return std::find(std::begin(downloadExtensions), std::end(downloadExtensions), extension) !=
           std::end(downloadExtensions);
}

} // namespace

std::optional<std::string_view> stayReason(std::string_view name, bool listedHidden,
                                           const SiblingTest& exists) {
    // LibreOffice marks an open document with ".~lock.<name>#" beside it; the lock is
    // hidden, but it is named here for what it is.
    if (name.starts_with(".~lock.") && name.ends_with('#'))
        return StayReason::editorLock;
    if (name.starts_with('.') || listedHidden)
        return StayReason::hidden;
    const std::string extension = lowercased(pathExtension(name));
    if (extension == "desktop")
        return StayReason::launcher;
    if (isDownloadExtension(extension))
        return StayReason::unfinishedDownload;
    // Firefox keeps an empty file at the final name while "<name>.part" fills, Chromium
    // may do the same beside "<name>.crdownload"; both are replaced by the finished file.
    const std::string base(name);
    for (std::string_view download : downloadExtensions) {
        if (exists(base + "." + std::string(download)))
            return StayReason::downloadPlaceholder;
    }
    if (exists(".~lock." + base + "#"))
        return StayReason::lockedDocument;
    return std::nullopt;
}

} // namespace desktop
