// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/PreviewTableModel.h"

#include "KestrumUI/Accessibility.h"
#include "Sorvane/ShownText.h"
#include "Sorvane/TableRows.h"
#include "platform/qt/QtUtf8.h"

#include <algorithm>

namespace sorvane {

using platform::qStringFromUtf8;

// All that is shown comes from the shared, read-only preview_. Beside it, chosen_ holds one tick
// per item at the same index, and the counters spare the getters a scan. setPreview replaces all
// of these; setChosen and setRowChosen touch only the ticks and chosenCount_. Rows are indexes
// into the preview's items, so a row number keeps its meaning only until the next setPreview.
PreviewTableModel::PreviewTableModel(std::shared_ptr<const platform::Locale> locale,
                                     QObject* parent)
    : QAbstractTableModel(parent), locale_(std::move(locale)) {}

// A valid parent asks for the children of a cell, and a table has none. A missing preview also
// counts as no rows, which is what keeps the callers that test against rowCount() away from
// itemAt(), since that reads preview_ unchecked.
int PreviewTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !preview_ ? 0 : int(preview_->items.size());
}

int PreviewTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QStringList PreviewTableModel::columnTitles() {
    return {QStringLiteral("选中"), QStringLiteral("名称"), QStringLiteral("目标分类"),
            QStringLiteral("大小"), QStringLiteral("修改时间")};
}

QString PreviewTableModel::text(const desktop::OrganizationItem& item, int column) const {
    switch (column) {
    case nameColumn:
        return qStringFromUtf8(shown(item.name));
    case groupColumn:
        return qStringFromUtf8(shown(item.group));
    case sizeColumn:
        // A folder gets a dash, because its byte figure says nothing about the size of its
        // contents.
        return item.isDirectory ? QStringLiteral("—")
                                : qStringFromUtf8(locale_->byteCount(
                                      item.bytes, platform::ByteCountStyle::File));
    case modifiedColumn:
        return qStringFromUtf8(locale_->dayTitle(item.modified.instant(), "yyyy/M/d"));
    default:
        return {};
    }
}

QVariant PreviewTableModel::data(const QModelIndex& index, int role) const {
    // itemAt() and chosen_ are indexed below without a check of their own, so an index that is
    // invalid, out of range or has a parent must leave here with an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const desktop::OrganizationItem& item = itemAt(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return text(item, column);
    case Qt::ToolTipRole:
        if (column == nameColumn)
            return qStringFromUtf8(shown(item.name));
        // For a conflict the help text gives the reason the file stays where it is, instead of
        // repeating the category.
        if (column == groupColumn)
            return item.conflict ? QStringLiteral("目标已有同名项目，将保留当前文件")
                                 : qStringFromUtf8(shown(item.group));
        return QString();
    case SymbolRole:
        if (column == nameColumn)
            return item.isDirectory ? QStringLiteral("folder.fill") : QStringLiteral("doc");
        if (column == groupColumn)
            return item.conflict ? QStringLiteral("exclamationmark.triangle")
                                 : QStringLiteral("folder");
        return QString();
    // The category of a conflicting item leaves the secondary style, so that its warning stands
    // out from the ordinary rows.
    case SecondaryRole:
        return column == sizeColumn || column == modifiedColumn ||
               (column == groupColumn && !item.conflict);
    case ConflictRole:
        return item.conflict;
    case ChosenRole:
        return bool(chosen_[std::size_t(index.row())]);
    case TabularRole:
        return column == modifiedColumn;
    // rowCells() calls back into data() for each column of the row. This ends because the roles it
    // picks by name do not include "cells".
    case CellsRole:
        return rowCells(*this, index.row());
    case RowTextRole:
        return rowText(index.row());
    case CheckNameRole:
        return QStringLiteral("选中 ") + text(item, nameColumn);
    default:
        return {};
    }
}

// The name comes first without a title, then each value behind its column title: a file "a.txt" in
// 文档 reads "a.txt", "目标分类 文档", size, time, "未选中". A conflicting row has the warning after its
// category and no tick state, since it can't be ticked.
QString PreviewTableModel::rowText(int row) const {
    const desktop::OrganizationItem& item = itemAt(row);
    const QStringList titles = columnTitles();
    const auto part = [&](int column) {
        return titles.at(column) + QLatin1Char(' ') + text(item, column);
    };
    QStringList parts{text(item, nameColumn), part(groupColumn)};
    if (item.conflict)
        parts << QStringLiteral("目标已有同名项目，将保留当前文件");
    parts << part(sizeColumn) << part(modifiedColumn);
    if (!item.conflict)
        parts << (chosen_[std::size_t(row)] ? QStringLiteral("已选中") : QStringLiteral("未选中"));
    return kestrum::AccessibleText::rowText(parts);
}

QVariant PreviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columnTotal)
        return columnTitles().at(section);
    return {};
}

// Besides the views, rowCells() finds its roles by these names. A renamed "display" or "symbol"
// would drop out of the cells without an error unless the list there changes too.
QHash<int, QByteArray> PreviewTableModel::roleNames() const {
    return {{Qt::DisplayRole, "display"}, {Qt::ToolTipRole, "toolTip"}, {SymbolRole, "symbol"},
            {SecondaryRole, "secondary"}, {ConflictRole, "conflict"},   {ChosenRole, "chosen"},
            {TabularRole, "tabular"},     {CellsRole, "cells"},         {RowTextRole, "rowText"},
            {CheckNameRole, "checkName"}};
}

// Compares the old and new names before anything is replaced, then takes one of two paths: the
// same rows get new contents and a dataChanged, while other rows are removed and inserted. Both
// paths clear the ticks.
void PreviewTableModel::setPreview(std::shared_ptr<const desktop::OrganizationPreview> preview) {
    // The views borrow the names from the two previews, which both live until the comparison is
    // done; copying the strings is not needed.
    const auto names = [](const desktop::OrganizationPreview* p) {
        std::vector<std::string_view> out;
        if (p)
            for (const auto& item : p->items)
                out.push_back(item.name);
        return out;
    };
    const std::size_t newCount = preview ? preview->items.size() : 0;
    // An empty new list never counts as the same rows, so the dataChanged at the end always has a
    // last row to name.
    const bool sameRows = newCount > 0 && names(preview_.get()) == names(preview.get());
    if (sameRows) {
        preview_ = std::move(preview);
        chosen_.assign(newCount, false);
    } else {
        // The range is given while the old rows still exist, and the data goes between begin and
        // end, so rowCount() agrees with what the views are told at each signal.
        if (rowCount() > 0) {
            beginRemoveRows({}, 0, rowCount() - 1);
            preview_.reset();
            chosen_.clear();
            endRemoveRows();
        }
        if (newCount > 0) {
            beginInsertRows({}, 0, int(newCount) - 1);
            preview_ = std::move(preview);
            chosen_.assign(newCount, false);
            endInsertRows();
        } else {
            // An empty preview is still kept: preview() then returns it, where a null argument
            // leaves preview() null, though both show no rows.
            preview_ = std::move(preview);
        }
    }
    chosenCount_ = 0;
    movableCount_ = 0;
    // The set counts each category once, conflicting items included: 文档, 文档 and 图片 make 2. Its
    // views point into preview_, which outlives them.
    std::set<std::string_view> groups;
    if (preview_) {
        for (const auto& item : preview_->items) {
            movableCount_ += item.conflict ? 0 : 1;
            groups.insert(item.group);
        }
    }
    groupCount_ = int(groups.size());
    // Sent after the counters are renewed, so a slot that reads them sees the new figures. Without
    // a role list it covers every role.
    if (sameRows)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnTotal - 1));
}

// Names that match no item are ignored, and ticked rows missing from the set lose their tick. Only
// rows whose state differs touch the counter, so calling it twice with the same set emits nothing
// the second time.
void PreviewTableModel::setChosen(const std::set<std::string>& names) {
    if (!preview_)
        return;
    int first = -1, last = -1;
    for (std::size_t row = 0; row < chosen_.size(); ++row) {
        const auto& item = preview_->items[row];
        const bool chosen = !item.conflict && names.contains(item.name);
        if (chosen_[row] == chosen)
            continue;
        chosen_[row] = chosen;
        chosenCount_ += chosen ? 1 : -1;
        if (first < 0)
            first = int(row);
        last = int(row);
    }
    // One signal spans the first to the last changed row: changes at rows 2 and 7 report 2 to 7,
    // unchanged rows between them included. RowTextRole is named because the spoken text ends with
    // the tick state.
    if (first >= 0)
        emit dataChanged(index(first, chosenColumn), index(last, chosenColumn),
                         {ChosenRole, RowTextRole});
}

bool PreviewTableModel::setRowChosen(int row, bool chosen) {
    // The range test must come first, because itemAt() does not check its row; without a preview
    // rowCount() is 0 and every row is refused.
    if (row < 0 || row >= rowCount() || itemAt(row).conflict)
        return false;
    if (chosen_[std::size_t(row)] == chosen)
        return false;
    chosen_[std::size_t(row)] = chosen;
    chosenCount_ += chosen ? 1 : -1;
    emit dataChanged(index(row, chosenColumn), index(row, chosenColumn), {ChosenRole, RowTextRole});
    return true;
}

// preview_ needs no null check, as chosen_ is empty whenever there is no preview.
std::set<std::string> PreviewTableModel::chosen() const {
    std::set<std::string> names;
    for (std::size_t row = 0; row < chosen_.size(); ++row)
        if (chosen_[row])
            names.insert(preview_->items[row].name);
    return names;
}

std::set<std::string> PreviewTableModel::movable() const {
    std::set<std::string> names;
    if (preview_)
        for (const auto& item : preview_->items)
            if (!item.conflict)
                names.insert(item.name);
    return names;
}

int PreviewTableModel::rowOf(const std::string& name) const {
    if (!preview_)
        return -1;
    const auto& items = preview_->items;
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const auto& item) { return item.name == name; });
    return it == items.end() ? -1 : int(it - items.begin());
}

} // namespace sorvane
