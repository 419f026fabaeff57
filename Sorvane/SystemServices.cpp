// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/SystemServices.h"

#include "platform/UserFolders.h"

#include <QStandardPaths>

#include <cstdlib>

namespace sorvane {

desktop::Organizer SystemServices::organizer() const {
    return desktop::Organizer(journalFolder(),
                              {locale_, fileTypes_, clock_, desktop::SystemCalls::real(),
                               platform::applicationDataFolder() + "/recently-used.xbel"});
}

std::string SystemServices::journalFolder() {
    return platform::applicationDataFolder() + "/Sorvane/History";
}

std::string SystemServices::desktopFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
}

std::string SystemServices::homeFolder() {
    // Without an absolute HOME the journal and the Desktop have no place the user would
    // look for them (Qt would put them at the root of the file system): none, and the
    // commands fail.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    return platform::homeFolder();
}

} // namespace sorvane
