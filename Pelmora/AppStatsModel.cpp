// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/AppStatsModel.h"

#include "platform/qt/QtUtf8.h"

#include <unordered_map>

namespace pelmora {

// Presents per-application statistics as a flat list that views read through roles. Rows change
// only in update(), which builds the wanted rows, works out where each present row belongs among
// them and hands both to RowList; the hooks turn its steps into the model's signals. The reading
// methods all answer from the same rows_.
AppStatsModel::AppStatsModel(QObject* parent) : QAbstractListModel(parent) {}

int AppStatsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : rows_.size();
}

QHash<int, QByteArray> AppStatsModel::roleNames() const {
    return {{BundleIDRole, "bundleID"}, {AppNameRole, "appName"},       {TotalRole, "total"},
            {TodayRole, "today"},       {InteractedRole, "interacted"}, {IsMutedRole, "isMuted"}};
}

QVariant AppStatsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case AppNameRole:
        return platform::qStringFromUtf8(row.stat.appName);
    case BundleIDRole:
        return platform::qStringFromUtf8(row.stat.bundleID);
    case TotalRole:
        return qlonglong(row.stat.total);
    case TodayRole:
        return qlonglong(row.stat.today);
    case InteractedRole:
        return qlonglong(row.stat.interacted);
    case IsMutedRole:
        return row.muted;
    default:
        return {};
    }
}

std::vector<AppNoiseStat> AppStatsModel::stats() const {
    std::vector<AppNoiseStat> out;
    for (int i = 0; i < rows_.size(); ++i)
        out.push_back(rows_[i].stat);
    return out;
}

void AppStatsModel::update(const std::vector<AppNoiseStat>& stats,
                           const std::set<std::string>& muted) {
    std::vector<Row> next;
    next.reserve(stats.size());
    // The keys view the identifiers in `stats`, not the copies in `next`, which are moved away
    // below.
    std::unordered_map<std::string_view, int> placeOf;
    for (const auto& s : stats) {
        // The size before the push is the place this row gets; a repeated identifier keeps its
        // first place.
        placeOf.emplace(s.bundleID, int(next.size()));
        next.push_back(Row{s, muted.count(s.bundleID) != 0});
    }
    // For each present row, its place in `next`, or -1 if it goes: rows A, B, C against stats C, A
    // give 1, -1, 0.
    std::vector<int> targets(std::size_t(rows_.size()), -1);
    for (int i = 0; i < rows_.size(); ++i)
        if (auto it = placeOf.find(rows_[i].stat.bundleID); it != placeOf.end())
            targets[std::size_t(i)] = it->second;
    // Kept so that reordered or altered rows alone do not announce a new count.
    const int before = rows_.size();
    rows_.update(
        std::move(next), targets,
        RowHooks{[this](int first, int last) { beginRemoveRows({}, first, last); },
                 [this] { endRemoveRows(); },
                 [this](int first, int last) { beginInsertRows({}, first, last); },
                 [this] { endInsertRows(); },
                 [this](int first, int last) { emit dataChanged(index(first), index(last)); }},
        [](const Row& current, const Row& wanted) { return current == wanted; });
    if (rows_.size() != before)
        emit countChanged();
}

} // namespace pelmora
