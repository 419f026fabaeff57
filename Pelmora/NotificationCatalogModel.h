// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of a NotificationCatalog as a list model. A new list is applied as row
// removals, moves, insertions and changes, never as a reset, so that a view keeps its
// scroll position and its selection across a refresh.

#include "notification-core/SettingsRow.h"

#include <QAbstractListModel>

#include <vector>

namespace pelmora {

class NotificationCatalogModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, SummaryRole, LabelRole };

    explicit NotificationCatalogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<SettingsRow>& rows() const { return rows_; }
    // Makes the model hold `rows`, in their order, matching rows by name.
    void setRows(const std::vector<SettingsRow>& rows);

signals:
    void countChanged();

private:
    std::vector<SettingsRow> rows_;
};

} // namespace pelmora
