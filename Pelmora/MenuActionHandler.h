// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MenuActionHandler: what the menu items that act on the store do. It refers to the store
// without owning it; every action does nothing once the store is gone.

#include "Pelmora/NotifyStore.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class MenuActionHandler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application delegate creates its one MenuActionHandler")

public:
    explicit MenuActionHandler(QObject* parent = nullptr);

    void setStore(NotifyStore* store) { store_ = store; }

    // A poll as its own task: a menu action returns at once.
    Q_INVOKABLE void refreshNow();
    Q_INVOKABLE void rescanAll();
    // Asks the main window to focus its search field, and opens it.
    Q_INVOKABLE void focusSearch();
    // Asks the main window to start a JSON export, and opens it.
    Q_INVOKABLE void exportJSON();
    // Turns recording on when no recorder runs, else off (the settings' switch).
    Q_INVOKABLE void toggleRecording();
    // Inverts "today only"; the new state, for the menu item's check mark.
    Q_INVOKABLE bool toggleTodayOnly();

private:
    QPointer<NotifyStore> store_;
};

} // namespace pelmora
