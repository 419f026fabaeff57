// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/StatusBarController.h"

#include "KestrumUI/Symbols.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

namespace pelmora {

namespace {

// A click on the tray icon this soon after the panel closed is the click that took the
// focus away from it.
constexpr qint64 reopenGuardMs = 300;

const QColor badgeColour(250, 87, 102); // the palette's danger red

} // namespace

StatusBarController::StatusBarController(bool useTray, QQmlEngine& engine, QObject* panelApp,
                                         QObject* parent)
    : QObject(parent), engine_(engine), panelApp_(panelApp) {
    if (!useTray)
        return;
    tray_ = new QSystemTrayIcon(this);
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    connect(trayMenu_->addAction(QStringLiteral("打开 Pelmora")), &QAction::triggered, this,
            &StatusBarController::openMainWindowRequested);
    connect(trayMenu_->addAction(QStringLiteral("立即拉取")), &QAction::triggered, this,
            &StatusBarController::refreshRequested);
    trayMenu_->addSeparator();
    connect(trayMenu_->addAction(QStringLiteral("退出 Pelmora")), &QAction::triggered, this,
            &StatusBarController::quitRequested);
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    togglePopover();
            });
}

void StatusBarController::addQuietItem(QuietController& quiet) {
    if (!trayMenu_)
        return;
    const auto actions = trayMenu_->actions();
    const auto separator = std::find_if(actions.begin(), actions.end(),
                                        [](const QAction* a) { return a->isSeparator(); });
    auto* item = new QAction(quiet.actionText(), trayMenu_.get());
    item->setObjectName(QStringLiteral("quietItem"));
    item->setVisible(quiet.available());
    trayMenu_->insertAction(separator != actions.end() ? *separator : nullptr, item);
    connect(item, &QAction::triggered, &quiet, &QuietController::toggle);
    connect(&quiet, &QuietController::changed, item, [item, &quiet] {
        item->setText(quiet.actionText());
        item->setVisible(quiet.available());
    });
}

StatusBarController::~StatusBarController() {
    delete panel_;
    for (auto& closed : closedPanels_)
        delete closed;
    hideTray();
}

void StatusBarController::attach(NotifyStore& store) {
    store_ = &store;
    if (!tray_)
        return;
    connect(&store, &NotifyStore::todayCountChanged, this, &StatusBarController::syncStatusBar);
    connect(&store, &NotifyStore::settingsChanged, this, &StatusBarController::syncStatusBar);
    syncStatusBar();
    tray_->show();
}

void StatusBarController::hideTray() {
    if (tray_)
        tray_->hide();
}

// ---------------------------------------------------------------------------------------
// The tray icon

QString StatusBarController::cappedCount(int count) {
    return count > 99 ? QStringLiteral("99+") : QString::number(std::max(count, 0));
}

QString StatusBarController::badgeText() const {
    if (!store_)
        return {};
    return store_->showMenuBarCount() ? cappedCount(store_->todayCount()) : QString();
}

QString StatusBarController::tooltipText() const {
    return QStringLiteral("Pelmora · 今日 ") + QString::number(store_ ? store_->todayCount() : 0);
}

QImage StatusBarController::trayImage(int size, const QString& badge, const QColor& ink) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a badge the bell steps back a little to leave the badge the lower corner.
    const int bell = badge.isEmpty() ? size : int(size * 0.82);
    const QImage symbol =
        kestrum::renderIcon(kestrum::symbolIcon(u"bell.badge.fill"), QSize(bell, bell), ink);
    painter.drawImage(QPoint(0, 0), symbol);
    if (!badge.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(7, int(size * (badge.size() > 2 ? 0.40 : 0.48))));
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const int height = std::max(metrics.height() - 1, int(size * 0.5));
        const int width =
            std::min(size, std::max(height, metrics.horizontalAdvance(badge) + height / 2));
        const QRectF pill(size - width, size - height, width, height);
        QPainterPath path;
        path.addRoundedRect(pill, height / 2.0, height / 2.0);
        painter.fillPath(path, badgeColour);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, badge);
    }
    return image;
}

void StatusBarController::syncStatusBar() {
    if (!tray_ || !store_)
        return;
    const QString badge = badgeText();
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayImage(size, badge, ink)));
    tray_->setIcon(icon);
    tray_->setToolTip(tooltipText());
}

// ---------------------------------------------------------------------------------------
// The panel

QRect StatusBarController::panelGeometry(const QRect& iconGeometry, const QPoint& pointer,
                                         const QRect& screen, const QSize& panelSize) {
    const QRect anchor = iconGeometry.isValid() && !iconGeometry.isEmpty()
                             ? iconGeometry
                             : QRect(pointer, QSize(1, 1));
    constexpr int gap = 4;
    int x = anchor.center().x() - panelSize.width() / 2;
    // An icon in the lower half of the screen sits in a bottom panel: open upwards.
    const bool above = anchor.center().y() > screen.center().y();
    int y = above ? anchor.top() - gap - panelSize.height() : anchor.bottom() + 1 + gap;
    x = std::clamp(x, screen.left(),
                   std::max(screen.left(), screen.right() + 1 - panelSize.width()));
    y = std::clamp(y, screen.top(),
                   std::max(screen.top(), screen.bottom() + 1 - panelSize.height()));
    return QRect(QPoint(x, y), panelSize);
}

void StatusBarController::togglePopover() {
    if (panel_) {
        closePanel();
        return;
    }
    if (panelClosedAtMs_ >= 0 &&
        QDateTime::currentMSecsSinceEpoch() - panelClosedAtMs_ < reopenGuardMs)
        return;
    openPanel();
}

void StatusBarController::openPanel() {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Pelmora/PelmoraPanel.qml")));
    if (!component.isReady()) {
        qWarning("Pelmora: the panel could not be loaded: %s", qPrintable(component.errorString()));
        return;
    }
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue(panelApp_)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (window == nullptr) {
        qWarning("Pelmora: the panel could not be created: %s",
                 qPrintable(component.errorString()));
        delete object;
        return;
    }
    panel_ = window;
    const QPoint pointer = QCursor::pos();
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    QScreen* screen = QGuiApplication::screenAt(icon.isValid() ? icon.center() : pointer);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    window->setGeometry(panelGeometry(icon, pointer, available, window->size()));
    // It closes once it has had the focus and lost it again (a click elsewhere).
    auto hadFocus = std::make_shared<bool>(false);
    connect(window, &QWindow::activeChanged, this, [this, window, hadFocus] {
        if (window->isActive())
            *hadFocus = true;
        else if (*hadFocus && panel_ == window)
            closePanel();
    });
    window->show();
    window->raise();
    window->requestActivate();
    emit panelOpenChanged();
}

void StatusBarController::closePanel() {
    if (!panel_)
        return;
    QQuickWindow* window = panel_;
    panel_ = nullptr;
    // The panel fades and slides away by itself (its `shown` turns false) and is hidden
    // when that has ended. It is no longer the panel: a click on the icon opens a new one
    // at once, and nothing waits for the animation.
    window->setProperty("shown", false);
    const int leaveMs = window->property("leaveDuration").toInt();
    QTimer::singleShot(std::max(0, leaveMs), window, [window] {
        window->hide();
        window->deleteLater();
    });
    std::erase_if(closedPanels_, [](const QPointer<QQuickWindow>& p) { return p.isNull(); });
    closedPanels_.push_back(window);
    panelClosedAtMs_ = QDateTime::currentMSecsSinceEpoch();
    emit panelOpenChanged();
}

} // namespace pelmora
