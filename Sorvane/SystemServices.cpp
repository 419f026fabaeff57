#include "Sorvane/SystemServices.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

namespace sorvane {

desktop::Organizer SystemServices::organizer() const {
    return desktop::Organizer(journalFolder(), {locale_, fileTypes_, clock_});
}

std::string SystemServices::journalFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (data + QStringLiteral("/Sorvane/History")).toStdString();
}

std::string SystemServices::desktopFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
}

std::string SystemServices::homeFolder() {
    // QDir::homePath() gives "/" when HOME is unset, which would put the journal and the
    // Desktop at the root of the file system.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    return QDir::cleanPath(QString::fromLocal8Bit(home)).toStdString();
}

} // namespace sorvane
