// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PelmoraAppDelegate: the notification application's life as a tray program. It owns the
// store, the menu action handler, the tray's controller, the main window's controller and
// the claim on the session's one instance, and it runs the one quit path.
//
// Every way of quitting (the menus, the tray, Ctrl+Q, SIGTERM and SIGINT, and closing the
// window without a tray) runs quit(): the store shuts down and saves the archive, except
// in the UI smoke test, which must leave the archive on disk as it was.

#include "Pelmora/InterruptionStatsModel.h"
#include "Pelmora/MainWindowController.h"
#include "Pelmora/MenuActionHandler.h"
#include "Pelmora/NotifyStore.h"
#include "Pelmora/QuietController.h"
#include "Pelmora/StatusBarController.h"
#include "platform/SingleInstance.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace pelmora {

struct ApplicationOptions {
    // "--ui-smoke-test": no polling, and quitting writes nothing.
    bool uiSmokeTest = false;
    // Whether to show a tray icon; none means: when the platform has a tray.
    std::optional<bool> useTray;
    // Ends the event loop once the quit path has run (QCoreApplication::quit by default).
    std::function<void()> exitEventLoop;
    // The desktop's do-not-disturb switch; none: the tray and the window offer no quiet.
    std::shared_ptr<platform::QuietSwitch> quietSwitch;
};

class PelmoraAppDelegate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program creates its one PelmoraAppDelegate")
    Q_PROPERTY(pelmora::NotifyStore* store READ storeObject CONSTANT)
    Q_PROPERTY(pelmora::MenuActionHandler* menuHandler READ menuHandler CONSTANT)
    Q_PROPERTY(pelmora::StatusBarController* statusBar READ statusBar CONSTANT)
    Q_PROPERTY(pelmora::QuietController* quiet READ quiet CONSTANT)
    Q_PROPERTY(pelmora::InterruptionStatsModel* interruptions READ interruptions CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    static constexpr const char* applicationID = "com.pelmora.Pelmora";

    // The launch: creates the store (polling unless in the smoke test), gives the menu
    // handler the store, attaches the tray's controller (where there is a tray) and the
    // main window's controller. The engine creates the panels; it must outlive this
    // object.
    PelmoraAppDelegate(StoreServices services, ApplicationOptions options, QQmlEngine& engine,
                       QObject* parent = nullptr);
    ~PelmoraAppDelegate() override;

    NotifyStore& store() { return *store_; }
    NotifyStore* storeObject() { return store_.get(); }
    MenuActionHandler* menuHandler() { return &menuHandler_; }
    StatusBarController* statusBar() { return &statusBar_; }
    MainWindowController& mainWindow() { return mainWindow_; }
    QuietController* quiet() { return quiet_.get(); }
    InterruptionStatsModel* interruptions() { return interruptions_.get(); }
    static QString version();

    // Keeps the claim on the session's instance for as long as the application lives.
    void holdInstance(std::unique_ptr<platform::SingleInstance> instance);

    // The one quit path; runs once.
    Q_INVOKABLE void quit();

    // Runs quit() when the process gets SIGTERM or SIGINT (a session ending, Ctrl+C in a
    // terminal), from the event loop. One delegate per process.
    void quitOnTerminationSignals();

    // The application mode of the program: one instance per session (a later start shows
    // the running one's window and ends with status 0), the store over the system, the
    // tray and the main window. Returns the exit status.
    static int run(int argc, char** argv, bool uiSmokeTest);

signals:
    // The quit path has run (the archive is saved); the event loop ends next.
    void quitting();

private:
    ApplicationOptions options_;
    std::unique_ptr<NotifyStore> store_;
    MenuActionHandler menuHandler_;
    StatusBarController statusBar_;
    MainWindowController mainWindow_;
    std::unique_ptr<platform::SingleInstance> instance_;
    std::unique_ptr<QuietController> quiet_;
    std::unique_ptr<InterruptionStatsModel> interruptions_;
    bool quit_ = false;
    int signalRead_ = -1;
};

} // namespace pelmora
