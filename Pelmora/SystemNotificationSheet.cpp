// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/SystemNotificationSheet.h"

#include <QGuiApplication>

namespace pelmora {

// Filters the notification catalog by a search text and derives from the result what the sheet can
// show and do. Changes to the rows, their data, the search, the selection or the control's busy
// state all lead to update(), which recomputes the derived values and announces them together
// through derivedChanged. A gained grant goes through refreshWhenTrusted() to a new read of the
// list. The locale is kept by reference, so it must outlive these objects.
SearchedCatalogRows::SearchedCatalogRows(const platform::Locale& locale, QObject* parent)
    : QSortFilterProxyModel(parent), locale_(locale) {
    connect(this, &QAbstractItemModel::rowsInserted, this, &SearchedCatalogRows::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &SearchedCatalogRows::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &SearchedCatalogRows::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &SearchedCatalogRows::countChanged);
}

void SearchedCatalogRows::setSearch(const QString& search) {
    if (search == search_)
        return;
    search_ = search;
    // Converted once here, since the filter compares against it for each row; it must be set
    // before the filter is invalidated.
    searchUtf8_ = search.toStdString();
    invalidateRowsFilter();
    emit countChanged();
}

bool SearchedCatalogRows::containsName(const QString& name) const {
    return rowOf(name) >= 0;
}

// Searches filtered rows only, so a name hidden by the search gives -1; with duplicates the first
// row wins.
int SearchedCatalogRows::rowOf(const QString& name) const {
    for (int row = 0; row < rowCount(); ++row)
        if (data(index(row, 0), NotificationCatalogModel::NameRole).toString() == name)
            return row;
    return -1;
}

bool SearchedCatalogRows::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (search_.isEmpty())
        return true;
    const QString name = sourceModel()
                             ->data(sourceModel()->index(sourceRow, 0, sourceParent),
                                    NotificationCatalogModel::NameRole)
                             .toString();
    return locale_.containsStandard(name.toStdString(), searchUtf8_);
}

SystemNotificationSheet::SystemNotificationSheet(
    std::shared_ptr<platform::AccessibilityClient> client, platform::Workspace& workspace,
    const platform::Locale& locale, QObject* parent)
    : QObject(parent), control_(new SystemNotificationControl(std::move(client), workspace, this)),
      rows_(locale) {
    rows_.setSourceModel(control_->catalogModel());
    connect(&rows_, &SearchedCatalogRows::countChanged, this, &SystemNotificationSheet::update);
    connect(&rows_, &QAbstractItemModel::dataChanged, this, &SystemNotificationSheet::update);
    connect(control_, &SystemNotificationControl::busyChanged, this,
            &SystemNotificationSheet::update);
    connect(control_, &SystemNotificationControl::trustedChanged, this,
            &SystemNotificationSheet::refreshWhenTrusted);
    // Coming back from the settings, where the grant may have been given.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            control_->recheckTrusted();
    });
    // Covers the rows present before the connections above were made.
    update();
    // A grant that is already there may bring no trustedChanged, so the first read is started
    // here.
    refreshWhenTrusted();
}

SystemNotificationSheet::~SystemNotificationSheet() = default;

void SystemNotificationSheet::refreshWhenTrusted() {
    if (control_->trusted())
        control_->refresh();
}

void SystemNotificationSheet::setSearch(const QString& search) {
    if (search == search_)
        return;
    search_ = search;
    rows_.setSearch(search);
    emit searchChanged();
    update();
}

// The selection is held by name, so it survives filtering: a hidden row stays selected without
// being a target, and becomes one again once listed.
void SystemNotificationSheet::setSelected(const QString& name) {
    if (name == selected_)
        return;
    selected_ = name;
    emit selectedChanged();
    update();
}

// With three rows, 0 to 2 select; -1 or 3 gives an empty name, which clears the selection.
void SystemNotificationSheet::selectRow(int row) {
    setSelected(row >= 0 && row < rows_.count()
                    ? rows_.data(rows_.index(row, 0), NotificationCatalogModel::NameRole).toString()
                    : QString());
}

void SystemNotificationSheet::update() {
    const bool target = !selected_.isEmpty() && rows_.containsName(selected_);
    // No rows while busy doesn't count as empty, since a read may still bring some.
    const bool empty = rows_.count() == 0 && !control_->busy();
    if (target == hasTarget_ && empty == showsEmptyState_ && canChange() == lastCanChange_)
        return;
    hasTarget_ = target;
    showsEmptyState_ = empty;
    // Must follow the assignment to hasTarget_, which canChange() reads.
    lastCanChange_ = canChange();
    emit derivedChanged();
}

void SystemNotificationSheet::change(bool enabled) {
    if (!hasTarget_)
        return;
    control_->setNotificationsFor(selected_, enabled);
}

void SystemNotificationSheet::recheck() {
    control_->recheckTrusted();
}

} // namespace pelmora
