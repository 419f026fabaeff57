// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/PelmoraAppDelegate.h"

#include "KestrumUI/QmlEngineSetup.h"
#include "Pelmora/MainWindow.h"
#include "notification-core/BiomeReader.h"
#include "notification-core/StreamLocation.h"
#include "packaging/ProgramIdentity.h"
#include "pelmora-recorder/EarlierStreams.h"
#include "platform/QuietSwitch.h"
#include "platform/UserFolders.h"
#include "platform/linux/DesktopPortal.h"
#include "platform/linux/LinuxAccessibilityClient.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxSingleInstance.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/qt/QtUtf8.h"

#include <QApplication>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pelmora {

namespace {

// The write end of the termination signals' pipe (a signal handler may only write).
int signalPipeWrite = -1;

void onTerminationSignal(int) {
    const int saved = errno;
    if (signalPipeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(signalPipeWrite, &byte, 1);
    }
    errno = saved;
}

} // namespace

PelmoraAppDelegate::PelmoraAppDelegate(StoreServices services, ApplicationOptions options,
                                       QQmlEngine& engine, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      store_(std::make_unique<NotifyStore>(
          [&] {
              // The smoke test leaves the user's files exactly as they were.
              services.readOnly = services.readOnly || options_.uiSmokeTest;
              return std::move(services);
          }(),
          !options_.uiSmokeTest)),
      statusBar_(options_.useTray.value_or(QSystemTrayIcon::isSystemTrayAvailable()), engine,
                 this) {
    menuHandler_.setStore(store_.get());
    statusBar_.attach(*store_);
    connect(&statusBar_, &StatusBarController::openMainWindowRequested, &mainWindow_,
            &MainWindowController::showWindow);
    connect(&statusBar_, &StatusBarController::refreshRequested, &menuHandler_,
            &MenuActionHandler::refreshNow);
    connect(&statusBar_, &StatusBarController::quitRequested, this, &PelmoraAppDelegate::quit);
    mainWindow_.attach(*store_);
    mainWindow_.setHidesOnClose(statusBar_.trayAvailable());
    connect(&mainWindow_, &MainWindowController::closedForGood, this, &PelmoraAppDelegate::quit);
    // Members, read by the views through properties: never the engine's to delete.
    QQmlEngine::setObjectOwnership(&menuHandler_, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&statusBar_, QQmlEngine::CppOwnership);
    // A struct of references keeps them when the store takes it over (only the archive's
    // path moves).
    quiet_ = std::make_unique<QuietController>(options_.quietSwitch, services.files, services.clock,
                                               services.timers, platform::applicationDataFolder());
    QQmlEngine::setObjectOwnership(quiet_.get(), QQmlEngine::CppOwnership);
    quiet_->setRecordSource([this] {
        const ArchiveRecords& records = store_->records();
        std::vector<RecordRef> refs;
        refs.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            refs.push_back(records.ref(i));
        return refs;
    });
    statusBar_.addQuietItem(*quiet_);
    interruptions_ =
        std::make_unique<InterruptionStatsModel>(*store_, services.locale, services.clock);
    QQmlEngine::setObjectOwnership(interruptions_.get(), QQmlEngine::CppOwnership);
}

PelmoraAppDelegate::~PelmoraAppDelegate() {
    if (signalRead_ >= 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        ::close(std::exchange(signalPipeWrite, -1));
        ::close(signalRead_);
    }
}

QString PelmoraAppDelegate::version() {
    const std::string_view text = kestrum::suiteVersion();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void PelmoraAppDelegate::holdInstance(std::unique_ptr<platform::SingleInstance> instance) {
    instance_ = std::move(instance);
}

void PelmoraAppDelegate::quit() {
    if (quit_)
        return;
    quit_ = true;
    mainWindow_.letClose();
    statusBar_.closePanel();
    if (!options_.uiSmokeTest)
        store_->shutdown();
    statusBar_.hideTray();
    emit quitting();
    if (options_.exitEventLoop)
        options_.exitEventLoop();
    else
        QCoreApplication::quit();
}

int PelmoraAppDelegate::run(int argc, char** argv, bool uiSmokeTest) {
    // Whichever of Pelmora and the recorder starts first brings an earlier version's
    // stream files over; nothing to do when there are none.
    moveEarlierStreams(platform::homeFolder(), platform::applicationDataFolder());
    platform::usePortalFileDialogsWhereAvailable();
    QApplication qapp(argc, argv);
    // The name, version and desktop file name come from the program's identity; the
    // application name stays lower case so that the window class matches the desktop entry.
    QApplication::setApplicationDisplayName(QStringLiteral("Pelmora"));
    // The tray keeps the program alive; its windows come and go.
    QApplication::setQuitOnLastWindowClosed(false);

    auto instance = platform::makeLinuxSingleInstance(
        {applicationID, platform::sessionBusIfAny(), platform::defaultLockFolder("pelmora")});
    PelmoraAppDelegate* running = nullptr;
    switch (instance->claim([&running] {
        if (running)
            running->mainWindow().showWindow();
    })) {
    case platform::SingleInstance::Claim::OtherActivated:
        return 0;
    case platform::SingleInstance::Claim::OtherUnreachable:
        std::fputs("pelmora：本会话中已有一个 Pelmora 在运行，但它没有响应。\n", stderr);
        return 1;
    case platform::SingleInstance::Claim::First:
    case platform::SingleInstance::Claim::Unavailable:
        break;
    }

    // Asked in a child that runs while the store starts; chosen before the window exists.
    kestrum::startRendererProbe();
    SystemStoreServices system;
    platform::LinuxWorkspace workspace;
    // Chinese dates and weekdays whatever the system's locale, like every text.
    platform::LinuxLocale locale{"zh_CN"};
    QQmlApplicationEngine engine;
    kestrum::setupWindowEngine(engine);
    ApplicationOptions options;
    options.uiSmokeTest = uiSmokeTest;
    // The smoke test leaves the desktop's switch as it is, like the user's files.
    if (!uiSmokeTest)
        options.quietSwitch = platform::desktopQuietSwitch();
    PelmoraAppDelegate application(system.services(), options, engine);
    running = &application;
    application.holdInstance(std::move(instance));
    application.quitOnTerminationSignals();
    kestrum::chooseRenderer();
    MainWindow controller(
        {application.store(), workspace, locale,
         std::make_shared<platform::LinuxAccessibilityClient>(),
         platform::qStringFromUtf8(streamsRootIn(platform::applicationDataFolder()))});
    // Created hidden: the window's controller sizes and centres it before it first shows.
    engine.setInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(&controller)},
         {QStringLiteral("app"), QVariant::fromValue(static_cast<QObject*>(&application))},
         {QStringLiteral("visible"), false}});
    engine.load(mainWindowUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    application.mainWindow().setWindow(qobject_cast<QWindow*>(engine.rootObjects().constFirst()));
    application.mainWindow().showWindow();
    const int status = qapp.exec();
    // The window goes first: its bindings read the controller and the application.
    application.mainWindow().setWindow(nullptr);
    qDeleteAll(engine.rootObjects());
    return status;
}

void PelmoraAppDelegate::quitOnTerminationSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Pelmora: no pipe for termination signals: %s", std::strerror(errno));
        return;
    }
    signalPipeWrite = fds[1];
    signalRead_ = fds[0];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd = fds[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace pelmora
