// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/RecordListModel.h"

#include "platform/qt/QtUtf8.h"

#include <QDateTime>

namespace pelmora {

using platform::qStringFromUtf8;

namespace {

QDateTime toDateTime(Timestamp t) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(),
        Qt::UTC);
}

} // namespace

RecordListModel::RecordListModel(const platform::Locale& locale, QObject* parent)
    : QAbstractListModel(parent), locale_(locale) {}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

QHash<int, QByteArray> RecordListModel::roleNames() const {
    return {{IdRole, "id"},
            {RowIDRole, "rowID"},
            {BundleIDRole, "bundleID"},
            {AppNameRole, "appName"},
            {DisplayNameRole, "displayName"},
            {NotificationUUIDRole, "notificationUUID"},
            {AgentRole, "agent"},
            {IsInteractionRole, "isInteraction"},
            {ActionCodeRole, "actionCode"},
            {DeliveredAtRole, "deliveredAt"},
            {FirstSeenAtRole, "firstSeenAt"},
            {TimeOfDayRole, "timeOfDay"},
            {DayRole, "day"},
            {DayCountRole, "dayCount"}};
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = rows_[index.row()];
    const NotificationRecord& r = row.record->record;
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return qStringFromUtf8(r.appName.empty() ? r.bundleID : r.appName);
    case IdRole:
        return qStringFromUtf8(r.id);
    case RowIDRole:
        return qlonglong(r.rowID);
    case BundleIDRole:
        return qStringFromUtf8(r.bundleID);
    case AppNameRole:
        return qStringFromUtf8(r.appName);
    case NotificationUUIDRole:
        return qStringFromUtf8(r.notificationUUID);
    case AgentRole:
        return qStringFromUtf8(r.agent);
    case IsInteractionRole:
        return r.kind.isInteraction();
    case ActionCodeRole:
        return qulonglong(r.kind.actionCode);
    case DeliveredAtRole:
        return toDateTime(r.deliveredAt);
    case FirstSeenAtRole:
        return toDateTime(r.firstSeenAt);
    case TimeOfDayRole:
        return qStringFromUtf8(locale_.timeOfDay(r.deliveredAt));
    case DayRole:
        return row.day;
    case DayCountRole:
        return row.dayCount;
    default:
        return {};
    }
}

std::vector<NotificationRecord> RecordListModel::records() const {
    std::vector<NotificationRecord> out;
    out.reserve(std::size_t(rows_.size()));
    for (int i = 0; i < rows_.size(); ++i)
        out.push_back(rows_[i].record->record);
    return out;
}

std::vector<std::size_t> RecordListModel::positions() const {
    std::vector<std::size_t> out;
    out.reserve(std::size_t(rows_.size()));
    for (int i = 0; i < rows_.size(); ++i)
        out.push_back(rows_[i].position);
    return out;
}

void RecordListModel::update(std::vector<Row> next, const std::vector<std::ptrdiff_t>* oldToNew,
                             std::size_t archiveSize) {
    // Where each current row goes: its record's position in the archive now, then that
    // position's place among the next rows.
    std::vector<int> placeOf(archiveSize, -1);
    for (std::size_t j = 0; j < next.size(); ++j)
        placeOf[next[j].position] = int(j);
    std::vector<int> targets(std::size_t(rows_.size()), -1);
    for (int i = 0; i < rows_.size(); ++i) {
        std::ptrdiff_t position = std::ptrdiff_t(rows_[i].position);
        if (oldToNew)
            position = position < std::ptrdiff_t(oldToNew->size())
                           ? (*oldToNew)[std::size_t(position)]
                           : -1;
        if (position >= 0 && std::size_t(position) < archiveSize)
            targets[std::size_t(i)] = placeOf[std::size_t(position)];
    }
    const int before = rows_.size();
    const std::vector<char> stays = rowsThatStay(targets);
    if (RowList<Row>::rangeCount(targets, stays, next.size()) > maxRanges) {
        // A search or filter that keeps rows scattered over the list would announce
        // hundreds of small removals and insertions, and a ListView pays for each one
        // (its change set grows with every range). All rows out and the new ones in
        // costs it two steps; unlike a reset, its delegates go back to the reuse pool
        // rather than being destroyed, and the view starts again at the top.
        if (before > 0) {
            beginRemoveRows({}, 0, before - 1);
            rows_.replace({});
            endRemoveRows();
        }
        if (!next.empty()) {
            beginInsertRows({}, 0, int(next.size()) - 1);
            rows_.replace(std::move(next));
            endInsertRows();
        }
    } else {
        rows_.update(
            std::move(next), targets, stays,
            RowHooks{[this](int first, int last) { beginRemoveRows({}, first, last); },
                     [this] { endRemoveRows(); },
                     [this](int first, int last) { beginInsertRows({}, first, last); },
                     [this] { endInsertRows(); },
                     [this](int first, int last) { emit dataChanged(index(first), index(last)); }},
            [](const Row& current, const Row& wanted) {
                return current.record == wanted.record && current.day == wanted.day &&
                       current.dayCount == wanted.dayCount;
            });
    }
    updateDayCounts();
    if (rows_.size() != before)
        emit countChanged();
}

int RecordListModel::dayCount(const QString& day) const {
    return dayCounts_.value(day, 0);
}

void RecordListModel::updateDayCounts() {
    // Every row knows the length of its day's run: one step per run.
    QHash<QString, int> counts;
    for (int i = 0; i < rows_.size();) {
        const Row& row = rows_[i];
        if (!counts.contains(row.day)) // the first run of a title counts
            counts.insert(row.day, row.dayCount);
        i += std::max(row.dayCount, 1);
    }
    if (counts == dayCounts_)
        return;
    dayCounts_ = std::move(counts);
    emit dayCountsChanged();
}

void RecordListModel::applyChange(const ArchiveRecords::Change& change, std::vector<Row> entered,
                                  const ArchiveRecords& archive) {
    const int before = rows_.size();
    std::vector<Row>& rows = rows_.edit();
    // Rows whose record is still there, as the same object, take its new position; the
    // others go, from the last to the first so that the earlier rows keep their places.
    std::vector<char> goes(rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t old = rows[i].position;
        const std::ptrdiff_t now = old < change.oldToNew.size() ? change.oldToNew[old] : -1;
        if (now < 0 || archive.ref(std::size_t(now)) != rows[i].record)
            goes[i] = 1;
        else
            rows[i].position = std::size_t(now);
    }
    for (std::size_t end = rows.size(); end > 0;) {
        if (!goes[end - 1]) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && goes[first - 1])
            --first;
        beginRemoveRows({}, int(first), int(end) - 1);
        rows.erase(rows.begin() + std::ptrdiff_t(first), rows.begin() + std::ptrdiff_t(end));
        endRemoveRows();
        end = first;
    }
    // The entered rows, each run that goes between the same two rows at once.
    for (std::size_t k = 0; k < entered.size();) {
        const auto at =
            std::lower_bound(rows.begin(), rows.end(), entered[k].position,
                             [](const Row& row, std::size_t p) { return row.position < p; });
        std::size_t end = k + 1;
        while (end < entered.size() && (at == rows.end() || entered[end].position < at->position))
            ++end;
        const int first = int(at - rows.begin());
        beginInsertRows({}, first, first + int(end - k) - 1);
        rows.insert(at, std::make_move_iterator(entered.begin() + std::ptrdiff_t(k)),
                    std::make_move_iterator(entered.begin() + std::ptrdiff_t(end)));
        endInsertRows();
        k = end;
    }
    // Day counts: one walk over the runs (the titles of one day mostly share their text).
    const auto sameDay = [](const QString& a, const QString& b) {
        return a.constData() == b.constData() || a == b;
    };
    int changedFrom = -1;
    const auto flush = [&](int end) {
        if (changedFrom >= 0)
            emit dataChanged(index(changedFrom), index(end - 1), {DayCountRole});
        changedFrom = -1;
    };
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start + 1;
        while (end < rows.size() && sameDay(rows[end].day, rows[start].day))
            ++end;
        const int count = int(end - start);
        for (std::size_t m = start; m < end; ++m) {
            if (rows[m].dayCount == count) {
                flush(int(m));
                continue;
            }
            rows[m].dayCount = count;
            if (changedFrom < 0)
                changedFrom = int(m);
        }
        start = end;
    }
    flush(int(rows.size()));
    updateDayCounts();
    if (rows_.size() != before)
        emit countChanged();
}

void RecordListModel::timesOfDayChanged() {
    if (rows_.size() > 0)
        emit dataChanged(index(0), index(rows_.size() - 1), {TimeOfDayRole});
}

} // namespace pelmora
