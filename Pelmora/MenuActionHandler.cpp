// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/MenuActionHandler.h"

#include <QTimer>

namespace pelmora {

// Forwards menu actions to the store; those that need the window leave a request flag there and
// then ask for the window to open.
MenuActionHandler::MenuActionHandler(QObject* parent) : QObject(parent) {}

void MenuActionHandler::refreshNow() {
    // With the store as context, the queued poll is dropped if the store dies first.
    if (store_)
        QTimer::singleShot(0, store_.data(), &NotifyStore::pollOnce);
}

void MenuActionHandler::rescanAll() {
    if (store_)
        store_->rescanAll();
}

void MenuActionHandler::focusSearch() {
    if (!store_)
        return;
    // Set before the window opens, so the request is already waiting.
    store_->setPendingSearchFocusRequest(true);
    store_->requestOpenMainWindow();
}

void MenuActionHandler::exportJSON() {
    if (!store_)
        return;
    store_->setPendingExportRequest(true);
    store_->requestOpenMainWindow();
}

void MenuActionHandler::toggleRecording() {
    if (store_)
        store_->recording()->setEnabled(!store_->recording()->running());
}

bool MenuActionHandler::toggleTodayOnly() {
    if (!store_)
        return false;
    store_->setTodayOnly(!store_->todayOnly());
    return store_->todayOnly();
}

} // namespace pelmora
