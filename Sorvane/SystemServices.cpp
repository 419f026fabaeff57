#include "Sorvane/SystemServices.h"

#include <QDir>
#include <QStandardPaths>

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
    return QDir::homePath().toStdString();
}

} // namespace sorvane
