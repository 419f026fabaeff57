// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// StatusBarController: the tray icon (a bell, with today's delivery count as a badge when
// the settings ask for it), its menu, and the panel that drops from it. It refers to the
// store without owning it; without a tray on the desktop it shows nothing.

#include "Pelmora/NotifyStore.h"
#include "Pelmora/QuietController.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class QMenu;
class QQmlEngine;
class QSystemTrayIcon;

namespace pelmora {

class StatusBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application delegate creates its one StatusBarController")
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY panelOpenChanged)

public:
    // `useTray`: whether to show a tray icon at all. The engine creates the panels, which
    // get `panelApp` as their "app" property; both must outlive this object.
    StatusBarController(bool useTray, QQmlEngine& engine, QObject* panelApp,
                        QObject* parent = nullptr);
    ~StatusBarController() override;

    // Follows the store's count and settings from now on, and shows the tray icon.
    void attach(NotifyStore& store);
    // Adds the quiet item to the tray menu, where the desktop has a quiet switch.
    void addQuietItem(QuietController& quiet);

    bool trayAvailable() const { return tray_ != nullptr; }
    bool panelOpen() const { return panel_ != nullptr; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return trayMenu_.get(); }
    QQuickWindow* panel() const { return panel_; }

    // What the tray shows: the tooltip, and the text of the badge ("" for the plain bell:
    // the count is off, or nothing came today).
    QString tooltipText() const;
    QString badgeText() const;
    // Where the parts of the icon go in a square slot of `size` pixels: the bell, and the
    // badge (empty without one) with the font its text fits in whole.
    struct TrayLayout {
        QRectF bell;
        QRectF badge;
        QFont font;
    };
    static TrayLayout trayLayout(int size, const QString& badge);
    // The tray icon's picture: a light bell with a dark outline, which reads on a dark
    // panel and on a light one alike (the tray does not tell which it is), with the badge
    // text in a red pill below it.
    static QImage trayImage(int size, const QString& badge);
    // "12", or "99+" from a hundred on.
    static QString cappedCount(int count);
    // Where the panel of `panelSize` goes: below the tray icon (above it when the icon sits
    // in the lower half of the screen), else at the pointer the same way; kept within
    // `screen`.
    static QRect panelGeometry(const QRect& iconGeometry, const QPoint& pointer,
                               const QRect& screen, const QSize& panelSize);

    // The icon's click: opens a new panel, or closes the open one.
    Q_INVOKABLE void togglePopover();
    Q_INVOKABLE void closePanel();
    // Hides the tray icon (the program is quitting).
    void hideTray();

signals:
    void panelOpenChanged();
    // The tray menu's items.
    void openMainWindowRequested();
    void refreshRequested();
    void quitRequested();

private:
    // Redraws the icon and the tooltip from the store.
    void syncStatusBar();
    void openPanel();

    QQmlEngine& engine_;
    QObject* panelApp_;
    QPointer<NotifyStore> store_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> trayMenu_;
    QPointer<QQuickWindow> panel_;
    // Closed panels not yet deleted: they go with the controller at the latest.
    std::vector<QPointer<QQuickWindow>> closedPanels_;
    // When the panel last closed, for a click on the icon that first took the focus
    // away from it: that click closes the panel and must not open it again at once.
    qint64 panelClosedAtMs_ = -1;
};

} // namespace pelmora
