// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/StatusBarController.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>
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
// Light inside, dark around: one of the two always stands out from the panel.
const QColor bellFill(246, 246, 248);
const QColor bellOutline(28, 28, 32);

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
    if (!store_ || !store_->showMenuBarCount() || store_->todayCount() <= 0)
        return {};
    return cappedCount(store_->todayCount());
}

QString StatusBarController::tooltipText() const {
    return QStringLiteral("Pelmora · 今日 ") + QString::number(store_ ? store_->todayCount() : 0);
}

StatusBarController::TrayLayout StatusBarController::trayLayout(int size, const QString& badge) {
    TrayLayout layout;
    const double s = size;
    if (badge.isEmpty()) {
        layout.bell = QRectF(0, 0, s, s);
        return layout;
    }
    // The largest bold font, from half the slot down, in which the whole text fits the
    // slot's width with a little room at the pill's round ends.
    QFont font;
    font.setBold(true);
    const double pad = std::max(1.0, s / 12);
    for (int pixels = std::max(6, size / 2);; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(badge) + 2 * pad <= s || pixels <= 5)
            break;
    }
    const QFontMetricsF metrics(font);
    // Digits and "+" need no room for descenders: the pill is as tall as the digits and
    // a margin, so that it takes as little of the bell as it can.
    const double height =
        std::min(s * 0.5, std::ceil(metrics.capHeight() + 2 * std::max(1.0, s / 16)));
    const double width =
        std::min(s, std::max(height, std::ceil(metrics.horizontalAdvance(badge) + 2 * pad)));
    layout.font = font;
    layout.badge = QRectF(s - width, s - height, width, height);
    // Beside a narrow pill the bell keeps the slot's upper left; above a wide one it
    // shrinks until its flared rim (at 0.74 of its height) clears the pill, which covers
    // at most the clapper: without the rim a bell reads as a padlock.
    const double bell = width > s * 0.6 ? std::min(s, (s - height - 1.5) / 0.74) : s * 0.8;
    layout.bell =
        width > s * 0.6 ? QRectF((s - bell) / 2, 0, bell, bell) : QRectF(0, 0, bell, bell);
    return layout;
}

QImage StatusBarController::trayImage(int size, const QString& badge) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const TrayLayout layout = trayLayout(size, badge);

    // A bell on a 32-unit grid: dome, flared rim and clapper.
    QPainterPath bell;
    bell.moveTo(16, 3);
    bell.cubicTo(10.5, 3, 7.5, 7.5, 7.5, 13);
    bell.lineTo(7.5, 18.5);
    bell.lineTo(4, 23.5);
    bell.lineTo(28, 23.5);
    bell.lineTo(24.5, 18.5);
    bell.lineTo(24.5, 13);
    bell.cubicTo(24.5, 7.5, 21.5, 3, 16, 3);
    bell.closeSubpath();
    bell.addEllipse(QPointF(16, 26.5), 3.6, 3);
    const double scale = layout.bell.width() / 32.0;
    painter.save();
    painter.translate(layout.bell.topLeft());
    painter.scale(scale, scale);
    // The outline is as wide as about 1.5 pixels whatever the size, so that it shows in a
    // 16-pixel slot and does not swallow the bell in a 64-pixel one.
    painter.setPen(QPen(bellOutline, 1.6 / scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(bellFill);
    painter.drawPath(bell);
    painter.restore();

    if (!layout.badge.isEmpty()) {
        QPainterPath pill;
        const double radius = layout.badge.height() / 2;
        pill.addRoundedRect(layout.badge, radius, radius);
        painter.fillPath(pill, badgeColour);
        painter.setFont(layout.font);
        painter.setPen(Qt::white);
        painter.drawText(layout.badge, Qt::AlignCenter, badge);
    }
    return image;
}

void StatusBarController::syncStatusBar() {
    if (!tray_ || !store_)
        return;
    const QString badge = badgeText();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayImage(size, badge)));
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
