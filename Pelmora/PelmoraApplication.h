#pragma once
// PelmoraApplication: the notification application's life as a tray program. It owns the
// store, the tray icon with its menu, the panel that drops from the icon and the claim on
// the session's one instance, and it is given the main window to show, raise and hide.
//
// Closing the main window only hides it while a tray shows the icon; without a tray the
// window is the only way back in, so closing it quits. Every way of quitting (the menus,
// the tray, Ctrl+Q, SIGTERM and SIGINT, and closing the window without a tray) runs the
// one quit path: the store shuts down and saves the archive, except in the UI smoke test,
// which must leave the archive on disk as it was.

#include "Pelmora/NotifyStore.h"
#include "platform/SingleInstance.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QQmlEngine;
class QSystemTrayIcon;

namespace pelmora {

struct ApplicationOptions {
    // "--ui-smoke-test": no polling, and quitting writes nothing.
    bool uiSmokeTest = false;
    // Whether to show a tray icon; none means: when the platform has a tray.
    std::optional<bool> useTray;
    // Ends the event loop once the quit path has run (QCoreApplication::quit by default).
    std::function<void()> exitEventLoop;
};

class PelmoraApplication : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program creates its one PelmoraApplication")
    Q_PROPERTY(QObject* store READ storeObject CONSTANT)
    Q_PROPERTY(bool trayAvailable READ trayAvailable CONSTANT)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY panelOpenChanged)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    static constexpr const char* applicationID = "com.pelmora.Pelmora";

    // Creates the store (polling unless in the smoke test) and, where there is a tray, the
    // tray icon. The engine creates the panels; it must outlive this object.
    PelmoraApplication(StoreServices services, ApplicationOptions options, QQmlEngine& engine,
                       QObject* parent = nullptr);
    ~PelmoraApplication() override;

    NotifyStore& store() { return *store_; }
    QObject* storeObject() { return store_.get(); }
    bool trayAvailable() const { return tray_ != nullptr; }
    bool panelOpen() const { return panel_ != nullptr; }
    static QString version();

    // Keeps the claim on the session's instance for as long as the application lives.
    void holdInstance(std::unique_ptr<platform::SingleInstance> instance);

    // The main window; the application watches its closing from now on.
    void setMainWindow(QWindow* window);
    QWindow* mainWindow() const { return window_; }

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return trayMenu_.get(); }
    QQuickWindow* panel() const { return panel_; }

    // What the tray shows: the tooltip, and the text of the badge ("" for the plain bell).
    QString tooltipText() const;
    QString badgeText() const;
    // The tray icon's picture: the bell in `ink`, with the badge text in its corner.
    static QImage trayImage(int size, const QString& badge, const QColor& ink);
    // "12", or "99+" from a hundred on.
    static QString cappedCount(int count);

    // Where the panel of `panelSize` goes: below the tray icon (above it when the icon sits
    // in the lower half of the screen), else at the pointer the same way; kept within
    // `screen`.
    static QRect panelGeometry(const QRect& iconGeometry, const QPoint& pointer,
                               const QRect& screen, const QSize& panelSize);

    // Menu and panel actions.
    Q_INVOKABLE void showMainWindow();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void refreshNow();
    Q_INVOKABLE void rescanAll();
    Q_INVOKABLE void focusSearch();
    Q_INVOKABLE void openFDA();
    // Inverts "today only"; the new state, for the menu item's check mark.
    Q_INVOKABLE bool toggleTodayOnly();
    // Opens a new panel, or closes the open one.
    Q_INVOKABLE void togglePanel();
    Q_INVOKABLE void closePanel();

    // Runs quit() on this application when the process gets SIGTERM or SIGINT (a session
    // ending, Ctrl+C in a terminal), from the event loop. One application per process.
    void quitOnTerminationSignals();

    // The application mode of the program: one instance per session (a later start shows
    // the running one's window and ends with status 0), the store over the system, the
    // tray and the main window. Returns the exit status.
    static int run(int argc, char** argv, bool uiSmokeTest);

signals:
    void panelOpenChanged();
    // The quit path has run (the archive is saved); the event loop ends next.
    void quitting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTray();
    void openPanel();

    ApplicationOptions options_;
    QQmlEngine& engine_;
    std::unique_ptr<NotifyStore> store_;
    std::unique_ptr<platform::SingleInstance> instance_;
    QPointer<QWindow> window_;
    std::optional<QRect> windowGeometry_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> trayMenu_;
    QPointer<QQuickWindow> panel_;
    // Closed panels not yet deleted: they go with the application at the latest.
    std::vector<QPointer<QQuickWindow>> closedPanels_;
    // When the panel last closed, for a click on the icon that first took the focus
    // away from it: that click closes the panel and must not open it again at once.
    qint64 panelClosedAtMs_ = -1;
    bool noTrayNoticeShown_ = false;
    bool quit_ = false;
    int signalRead_ = -1;
};

} // namespace pelmora
