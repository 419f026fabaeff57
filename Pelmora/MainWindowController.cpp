// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/MainWindowController.h"

#include <QCloseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QtMath>

namespace pelmora {

namespace {

// The height of what an ApplicationWindow puts around its content (menu bar, header,
// footer), as it lays them out: each at its implicit height unless given one.
int barsHeight(const QWindow& window) {
    qreal height = 0;
    for (const char* name : {"menuBar", "header", "footer"}) {
        const auto* bar = window.property(name).value<QQuickItem*>();
        if (bar && bar->isVisible())
            height += bar->height() > 0 ? bar->height() : bar->implicitHeight();
    }
    return qCeil(height);
}

} // namespace

MainWindowController::MainWindowController(QObject* parent) : QObject(parent) {}

MainWindowController::~MainWindowController() {
    if (window_)
        window_->removeEventFilter(this);
}

void MainWindowController::attach(NotifyStore& store) {
    store_ = &store;
    QPointer<MainWindowController> self(this);
    store.setOnOpenMainWindowRequested([self] {
        if (self)
            self->showWindow();
    });
}

void MainWindowController::setWindow(QWindow* window) {
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    hiddenGeometry_.reset();
    placed_ = window_ && window_->isVisible(); // shown already: left where it is
    if (window_)
        window_->installEventFilter(this);
}

void MainWindowController::placeNewWindow() {
    const int bars = barsHeight(*window_);
    window_->setMinimumSize(minimumContentSize + QSize(0, bars));
    const QSize size = contentSize + QSize(0, bars);
    QScreen* screen = window_->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    // Centred by the program, not left to the window manager's placement policy.
    const QPoint topLeft(available.x() + (available.width() - size.width()) / 2,
                         available.y() + (available.height() - size.height()) / 2);
    window_->setGeometry(QRect(topLeft, size));
}

void MainWindowController::showWindow() {
    if (!window_)
        return;
    if (!placed_) {
        placed_ = true;
        placeNewWindow();
    } else if (!window_->isVisible() && hiddenGeometry_) {
        window_->setGeometry(*hiddenGeometry_);
    }
    if (window_->windowStates() & Qt::WindowMinimized)
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->requestActivate();
    if (!hidesOnClose_ && !noTrayNoticeShown_ && store_) {
        noTrayNoticeShown_ = true;
        store_->showToast(QStringLiteral("未找到系统托盘：关闭窗口将退出 Pelmora"), false);
    }
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::Close || letClose_)
        return QObject::eventFilter(watched, event);
    if (hidesOnClose_) {
        // The tray brings it back: hide it, and keep it where it was.
        hiddenGeometry_ = window_->geometry();
        event->ignore();
        window_->hide();
        return true;
    }
    // Without a tray nothing could bring a hidden window back.
    emit closedForGood();
    return false;
}

} // namespace pelmora
