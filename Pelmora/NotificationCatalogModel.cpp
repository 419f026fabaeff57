// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/NotificationCatalogModel.h"

#include "platform/qt/QtUtf8.h"

#include <algorithm>
#include <unordered_set>

namespace pelmora {

// Serves a flat list of settings rows to views and updates it in place. setRows() edits rows_ step
// by step until it equals the new list, wrapping each structural edit in its begin and end calls
// so that views and persistent indexes follow. The name is a row's identity; other differences are
// reported as data changes.
NotificationCatalogModel::NotificationCatalogModel(QObject* parent) : QAbstractListModel(parent) {}

int NotificationCatalogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant NotificationCatalogModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SettingsRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return platform::qStringFromUtf8(row.name);
    case SummaryRole:
        return platform::qStringFromUtf8(row.summary);
    case LabelRole:
        return platform::qStringFromUtf8(row.label);
    default:
        return {};
    }
}

QHash<int, QByteArray> NotificationCatalogModel::roleNames() const {
    return {{NameRole, "name"}, {SummaryRole, "summary"}, {LabelRole, "label"}};
}

// For example, from A, B, C to C, A, D: B is removed, C moves from 1 to 0, A already stands at 1,
// and D is inserted at 2.
void NotificationCatalogModel::setRows(const std::vector<SettingsRow>& rows) {
    const int before = count();

    // Rows whose name is gone leave first, from the back so indexes stay valid.
    std::unordered_set<std::string> wanted;
    for (const auto& r : rows)
        wanted.insert(r.name);
    for (int i = count() - 1; i >= 0; --i) {
        if (wanted.count(rows_[static_cast<std::size_t>(i)].name) == 0) {
            beginRemoveRows({}, i, i);
            rows_.erase(rows_.begin() + i);
            endRemoveRows();
        }
    }

    // Then each position gets its row: kept, moved up from further down, or inserted.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int at = static_cast<int>(i);
        // Positions before i are settled, so the search starts at i; min() keeps the start within
        // a list that is still shorter.
        const auto from =
            std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(std::min(i, rows_.size())),
                         rows_.end(), [&](const SettingsRow& r) { return r.name == rows[i].name; });
        if (from == rows_.end()) {
            beginInsertRows({}, at, at);
            rows_.insert(rows_.begin() + at, rows[i]);
            endInsertRows();
            continue;
        }
        const int j = static_cast<int>(from - rows_.begin());
        if (j != at) {
            beginMoveRows({}, j, j, {}, at);
            // Lifts row j to `at` and shifts those between down by one, exactly the move announced
            // above.
            std::rotate(rows_.begin() + at, rows_.begin() + j, rows_.begin() + j + 1);
            endMoveRows();
        }
        if (!(rows_[i] == rows[i])) {
            rows_[i] = rows[i];
            emit dataChanged(index(at), index(at));
        }
    }

    // Whatever was not matched (a name listed twice before) is left at the end.
    if (rows_.size() > rows.size()) {
        // From A, A to A, the first A is matched and the second is cut here.
        beginRemoveRows({}, static_cast<int>(rows.size()), count() - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    // Compared once at the end, so removals and insertions that balance out emit nothing.
    if (count() != before)
        emit countChanged();
}

} // namespace pelmora
