// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/AltKeyTap.h"

#include <QKeyEvent>

namespace pelmora {

// Filters one window's events and emits tapped() when Alt goes down and up alone. All state is in
// armed_: pressing Alt sets it, while another key, a mouse press or lost focus clears it, and a
// release counts only while it is set.
AltKeyTap::AltKeyTap(QObject* parent) : QObject(parent) {}

AltKeyTap::~AltKeyTap() {
    // The QPointer is null if the window was destroyed first.
    if (window_)
        window_->removeEventFilter(this);
}

void AltKeyTap::setWindow(QObject* object) {
    auto* window = qobject_cast<QWindow*>(object);
    if (window == window_)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    // A press begun in the old window must not complete in the new one.
    armed_ = false;
    if (window_)
        window_->installEventFilter(this);
    emit windowChanged();
}

bool AltKeyTap::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alt held down by auto-repeat stays one press; any other key (Alt+F, Alt+Tab)
        // makes the release no tap.
        if (!key->isAutoRepeat())
            armed_ = key->key() == Qt::Key_Alt;
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt && !key->isAutoRepeat() && armed_) {
            armed_ = false;
            emit tapped();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
        armed_ = false;
        break;
    default:
        break;
    }
    // The base filter returns false, so the window still receives every event.
    return QObject::eventFilter(watched, event);
}

} // namespace pelmora
