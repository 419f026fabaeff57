// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/DesktopWindow.h"

#include "KestrumUI/QmlEngineSetup.h"
#include "Sorvane/SystemServices.h"
#include "Sorvane/WatchCommand.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/qt/QtSavePanel.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QStandardPaths>

namespace sorvane {

namespace {

// The engine and what it refers to, kept together so that neither outlives the other.
struct OrganizerHolder {
    SystemServices services;
    desktop::Organizer organizer = services.organizer();
};

} // namespace

DesktopViewServices systemServices() {
    DesktopViewServices services;
    const auto holder = std::make_shared<OrganizerHolder>();
    services.organizer = std::shared_ptr<const desktop::Organizer>(holder, &holder->organizer);
    services.locale = std::make_shared<platform::LinuxLocale>();
    services.workspace = std::make_shared<platform::LinuxWorkspace>();
    services.savePanel = std::make_shared<platform::QtSavePanel>();
    services.folder = SystemServices::desktopFolder();
    services.homePath = SystemServices::homeFolder();
    services.autoTidy.autostartEntry =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
        "/autostart/sorvane-watch.desktop";
    services.autoTidy.watchLock = watchLockPath(holder->organizer).string();
    services.autoTidy.program = QCoreApplication::applicationFilePath().toStdString();
    return services;
}

QUrl mainWindowUrl() {
    return QUrl(QStringLiteral("qrc:/Sorvane/Main.qml"));
}

int runWindow(QGuiApplication& app) {
    // As in the other programs: Qt Quick's own renderer where OpenGL would be drawn by the
    // CPU (some 110 MB less memory under llvmpipe).
    kestrum::startRendererProbe();
    DesktopView view(systemServices());
    kestrum::chooseRenderer();
    QQmlApplicationEngine engine;
    if (!kestrum::loadMainWindow(engine, mainWindowUrl(),
                                 {{QStringLiteral("view"), QVariant::fromValue(&view)}}))
        return 1;
    return app.exec();
}

} // namespace sorvane
