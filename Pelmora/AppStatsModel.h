// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-application statistics for the views, in the store's order, each row also
// telling whether the application is muted.

#include "Pelmora/RowListModel.h"
#include "notification-core/AppNoiseStat.h"

#include <QAbstractListModel>

#include <set>
#include <string>
#include <vector>

namespace pelmora {

class AppStatsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        BundleIDRole = Qt::UserRole + 1,
        AppNameRole,
        TotalRole,
        TodayRole,
        InteractedRole,
        IsMutedRole,
    };

    struct Row {
        AppNoiseStat stat;
        bool muted = false;
        bool operator==(const Row&) const = default;
    };

    explicit AppStatsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rows_.size(); }

    std::vector<AppNoiseStat> stats() const;

    // Brings the rows to `stats`, marking those in `muted`; rows are matched by bundleID.
    void update(const std::vector<AppNoiseStat>& stats, const std::set<std::string>& muted);

signals:
    void countChanged();

private:
    RowList<Row> rows_;
};

} // namespace pelmora
