#include "platform/UserFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

std::string homeFolder() {
    // QDir::homePath() reads $HOME and falls back to the password database.
    std::string home = QDir::homePath().toStdString();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

std::string applicationDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

} // namespace platform
