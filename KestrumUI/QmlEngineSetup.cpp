#include "KestrumUI/QmlEngineSetup.h"

#include "KestrumUI/ImageProviders.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QStandardPaths>

namespace kestrum {

QString suiteFontFamily() {
    return QStringLiteral("Noto Sans CJK SC");
}

void setupApplication() {
    static const bool done = [] {
        // The user's own icon folders and every data folder's, then the system's, so an
        // application icon installed anywhere the desktop looks is found too.
        QStringList paths{QDir::homePath() + QStringLiteral("/.icons")};
        for (const QString& dir :
             QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            paths << dir + QStringLiteral("/icons");
        paths << QStringLiteral("/usr/share/icons");
        paths.removeDuplicates();
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QStringLiteral("breeze"));
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));

        if (QFontDatabase::hasFamily(suiteFontFamily())) {
            QFont font = QGuiApplication::font();
            font.setFamily(suiteFontFamily());
            QGuiApplication::setFont(font);
        }
        return true;
    }();
    (void)done;
}

void setupEngine(QQmlEngine& engine) {
    setupApplication();
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.addImageProvider(QStringLiteral("appicon"), new ApplicationIconProvider);
}

} // namespace kestrum
