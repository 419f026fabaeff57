// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/HistoryTableModel.h"

#include "KestrumUI/Accessibility.h"
#include "Sorvane/ShownText.h"
#include "Sorvane/TableRows.h"
#include "platform/qt/QtUtf8.h"

#include <algorithm>

namespace sorvane {

using platform::qStringFromUtf8;

HistoryTableModel::HistoryTableModel(std::shared_ptr<const platform::Locale> locale,
                                     std::string homePath, QObject* parent)
    : QAbstractTableModel(parent), locale_(std::move(locale)), homePath_(std::move(homePath)) {}

// A valid parent is a row being asked for its children. Answering 0 there keeps the model a flat
// table.
int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(batches_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QStringList HistoryTableModel::columnTitles() {
    return {QStringLiteral("时间"), QStringLiteral("原文件夹"), QStringLiteral("状态")};
}

// Undone wins over every other state, so a restored batch no longer shows its count. The count is
// optional, and a batch without one gets the general label. With moved = 12 and watched set, the
// text is "自动整理 12 项".
QString HistoryTableModel::stateText(const desktop::MoveBatch& batch) {
    if (batch.isRestored)
        return QStringLiteral("已撤销");
    if (!batch.moved)
        return QStringLiteral("可恢复批次");
    // What the watcher moved reads as its own, so the window shows what it did.
    return (batch.watched ? QStringLiteral("自动整理 ") : QStringLiteral("已移动 ")) +
           QString::number(*batch.moved) + QStringLiteral(" 项");
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    // This also rejects rows and columns outside the current counts, so the unchecked access to
    // batches_ below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const desktop::MoveBatch& batch = batches_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case timeColumn: {
            const platform::Instant at = batch.createdAt.instant();
            return qStringFromUtf8(locale_->dayTitle(at, "yyyy/M/d") + " " +
                                   locale_->timeOfDay(at));
        }
        case rootColumn:
            return qStringFromUtf8(shownPath(batch.root, homePath_));
        default:
            return stateText(batch);
        }
    case Qt::ToolTipRole:
        // The cell shortens the home folder, while the tooltip gives the path without that
        // shortening.
        return index.column() == rootColumn ? qStringFromUtf8(shown(batch.root)) : QString();
    case TabularRole:
        return index.column() == timeColumn;
    case SecondaryRole:
        return index.column() == stateColumn && batch.isRestored;
    case SymbolRole:
        return QString();
    // History rows have neither conflicts nor ticks. An explicit false keeps these roles boolean
    // in QML, where the default branch's empty variant would read as undefined.
    case ConflictRole:
    case ChosenRole:
        return false;
    case CellsRole:
        return rowCells(*this, index.row());
    // Calls data() again for each cell, so the row's text follows the displayed one. An undone
    // batch contributes "状态 已撤销" as its last part.
    case RowTextRole: {
        const QStringList titles = columnTitles();
        QStringList parts;
        for (int column = 0; column < columnTotal; ++column)
            parts << titles.at(column) + QLatin1Char(' ') +
                         data(this->index(index.row(), column)).toString();
        return kestrum::AccessibleText::rowText(parts);
    }
    default:
        return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columnTotal)
        return columnTitles().at(section);
    return {};
}

QHash<int, QByteArray> HistoryTableModel::roleNames() const {
    return {{Qt::DisplayRole, "display"}, {Qt::ToolTipRole, "toolTip"}, {TabularRole, "tabular"},
            {SecondaryRole, "secondary"}, {SymbolRole, "symbol"},       {ConflictRole, "conflict"},
            {ChosenRole, "chosen"},       {CellsRole, "cells"},         {RowTextRole, "rowText"}};
}

// Rows with the same ids in the same order are updated in place, so a view keeps its rows when
// only a batch's state changed. With a, b becoming c, a, b, the sizes differ and all rows are
// replaced.
void HistoryTableModel::setBatches(std::vector<desktop::MoveBatch> batches) {
    // An empty list must not count as the same rows, since the last row below would be -1. Empty
    // replacing empty emits nothing.
    const bool sameRows = !batches.empty() && batches.size() == batches_.size() &&
                          std::equal(batches.begin(), batches.end(), batches_.begin(),
                                     [](const auto& a, const auto& b) { return a.id == b.id; });
    if (sameRows) {
        batches_ = std::move(batches);
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnTotal - 1));
        return;
    }
    if (!batches_.empty()) {
        // Row ranges are inclusive, so three batches are rows 0 to 2. The list may change only
        // between the begin and end calls, or views would see a wrong count.
        beginRemoveRows({}, 0, rowCount() - 1);
        batches_.clear();
        endRemoveRows();
    }
    if (!batches.empty()) {
        beginInsertRows({}, 0, int(batches.size()) - 1);
        batches_ = std::move(batches);
        endInsertRows();
    }
}

// Gives -1 for an unknown id. Row numbers can shift with setBatches(), but ids still find their
// batch.
int HistoryTableModel::rowOf(const std::string& id) const {
    const auto it = std::find_if(batches_.begin(), batches_.end(),
                                 [&](const auto& batch) { return batch.id == id; });
    return it == batches_.end() ? -1 : int(it - batches_.begin());
}

} // namespace sorvane
