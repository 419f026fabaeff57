// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vantrel/ProcessTableModel.h"

#include "KestrumUI/Accessibility.h"
#include "KestrumUI/Symbols.h"
#include "platform/qt/QtUtf8.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vantrel {

using platform::qStringFromUtf8;
using processcore::ProcessIdentity;
using processcore::ProcessIdentityHash;
using processcore::ProcessRow;

namespace {

// Whether two figures shown with one decimal read the same, told without making the
// texts (which would cost more than the rest of a refresh): nothing when either figure
// sits so close to a rounding tie that only the texts can tell.
std::optional<bool> sameTenths(double a, double b) {
    if ((a < 0) != (b < 0))
        return false;
    if (a < 0)
        return true; // both "—"
    const double ta = a * 10, tb = b * 10;
    const auto nearTie = [](double t) { return std::abs(t - std::floor(t) - 0.5) < 1e-6; };
    if (nearTie(ta) || nearTie(tb))
        return std::nullopt;
    return std::llround(ta) == std::llround(tb);
}

// The same for memory figures: whole bytes below one kilobyte, one decimal of the
// power of 1024 from there up.
std::optional<bool> sameMemoryText(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kilo = 1024;
    if (a <= -kilo || b <= -kilo)
        return std::nullopt;
    if (a < kilo || b < kilo)
        return a == b;
    const auto scaled = [](std::int64_t bytes, int& power) {
        double value = double(bytes);
        for (power = 0; value >= 1024 && power < 6; ++power)
            value /= 1024;
        return value;
    };
    int pa = 0, pb = 0;
    const double va = scaled(a, pa), vb = scaled(b, pb);
    if (pa != pb)
        return std::nullopt; // "1023.99 kB" may read "1024.0 kB" or "1.0 MB"
    return sameTenths(va, vb);
}

} // namespace

ProcessTableModel::ProcessTableModel(std::shared_ptr<const platform::Locale> locale,
                                     QString homePath, QObject* parent)
    : QAbstractTableModel(parent), locale_(std::move(locale)), homePath_(std::move(homePath)) {}

int ProcessTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int ProcessTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : vantrel::columnCount;
}

QStringList ProcessTableModel::columnTitles() {
    return {QStringLiteral("进程名称"), QStringLiteral("CPU"), QStringLiteral("内存"),
            QStringLiteral("PID"), QStringLiteral("路径")};
}

QString ProcessTableModel::abbreviatedPath(const std::string& path, const QString& homePath) {
    if (path.empty())
        return QStringLiteral("—");
    QString text = qStringFromUtf8(path);
    QString home = homePath;
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    if (home.size() > 1 && text.startsWith(home) &&
        (text.size() == home.size() || text.at(home.size()) == QLatin1Char('/')))
        text.replace(0, home.size(), QStringLiteral("~"));
    return text;
}

QString ProcessTableModel::text(const ProcessRow& row, int column) const {
    switch (SortColumn(column)) {
    case SortColumn::name:
        return qStringFromUtf8(row.name);
    case SortColumn::cpu:
        return row.cpu < 0 ? QStringLiteral("—") : qStringFromUtf8(locale_->percent(row.cpu));
    case SortColumn::memory:
        return qStringFromUtf8(locale_->byteCount(row.memory, platform::ByteCountStyle::Memory));
    case SortColumn::pid:
        if (isApplicationRow(row))
            return QString::number(row.parentPID) + QStringLiteral(" 个进程");
        return QString::number(row.pid());
    case SortColumn::path:
        return abbreviatedPath(row.path, homePath_);
    }
    return {};
}

QVariant ProcessTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ProcessRow& row = *rows_[std::size_t(index.row())];
    const auto column = SortColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case Qt::ToolTipRole:
        if (column == SortColumn::name)
            return qStringFromUtf8(row.path.empty() ? row.name : row.path);
        if (column == SortColumn::path)
            return qStringFromUtf8(row.path);
        return {};
    case IconSourceRole:
        if (column != SortColumn::name || !row.bundlePath)
            return QUrl();
        if (const auto it = icons_.constFind(qStringFromUtf8(*row.bundlePath)); it != icons_.cend())
            return *it;
        return kestrum::Symbols::url(QStringLiteral("app"));
    case IconSymbolRole:
        return column == SortColumn::name && !row.bundlePath ? QStringLiteral("gearshape")
                                                             : QString();
    case PathToolTipRole:
        return qStringFromUtf8(row.path);
    case DepthRole:
        return tree_ && !isApplicationRow(row) ? 1 : 0;
    case ExpandableRole:
        return isApplicationRow(row);
    case ExpandedRole:
        return isExpanded(row);
    case RowTextRole:
        return rowText(row);
    default:
        if (role >= ColumnTextRole && role < ColumnTextRole + vantrel::columnCount)
            return text(row, role - ColumnTextRole);
        return {};
    }
}

bool ProcessTableModel::isExpanded(const ProcessRow& row) const {
    return isApplicationRow(row) &&
           std::find(expanded_.begin(), expanded_.end(), row.applicationId) != expanded_.end();
}

QString ProcessTableModel::rowText(const ProcessRow& row) const {
    const QStringList titles = columnTitles();
    QStringList parts{text(row, int(SortColumn::name))};
    for (int c = int(SortColumn::name) + 1; c < vantrel::columnCount; ++c)
        parts << titles.at(c) + QLatin1Char(' ') + text(row, c);
    if (isApplicationRow(row))
        parts << (isExpanded(row) ? QStringLiteral("已展开") : QStringLiteral("已收起"));
    return kestrum::AccessibleText::rowText(parts);
}

QVariant ProcessTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= vantrel::columnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return columnTitles().at(section);
}

QHash<int, QByteArray> ProcessTableModel::roleNames() const {
    auto names = QAbstractTableModel::roleNames();
    names[IconSourceRole] = "iconSource";
    names[IconSymbolRole] = "iconSymbol";
    names[ColumnTextRole + int(SortColumn::name)] = "nameText";
    names[ColumnTextRole + int(SortColumn::cpu)] = "cpuText";
    names[ColumnTextRole + int(SortColumn::memory)] = "memoryText";
    names[ColumnTextRole + int(SortColumn::pid)] = "pidText";
    names[ColumnTextRole + int(SortColumn::path)] = "pathText";
    names[PathToolTipRole] = "pathToolTip";
    names[DepthRole] = "depth";
    names[ExpandableRole] = "expandable";
    names[ExpandedRole] = "expanded";
    names[RowTextRole] = "rowText";
    return names;
}

int ProcessTableModel::rowOf(const ProcessIdentity& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->id == id)
            return int(i);
    return -1;
}

void ProcessTableModel::setIcons(const QHash<QString, QUrl>& icons) {
    if (icons == icons_)
        return;
    icons_ = icons;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {IconSourceRole});
}

ProcessTableModel::Change ProcessTableModel::changeBetween(const ProcessRow& before,
                                                           const ProcessRow& after) const {
    Change change;
    const auto touch = [&](SortColumn column, bool textOnly) {
        const int c = int(column);
        if (!change.any) {
            change.first = change.last = c;
        } else {
            change.first = std::min(change.first, c);
            change.last = std::max(change.last, c);
        }
        change.any = true;
        change.textsOnly = change.textsOnly && textOnly;
    };
    if (before.name != after.name || before.bundlePath != after.bundlePath)
        touch(SortColumn::name, false);
    const auto textChanged = [&](SortColumn column, std::optional<bool> sameText) {
        return sameText ? !*sameText : text(before, int(column)) != text(after, int(column));
    };
    if (before.cpu != after.cpu && textChanged(SortColumn::cpu, sameTenths(before.cpu, after.cpu)))
        touch(SortColumn::cpu, true);
    if (before.memory != after.memory &&
        textChanged(SortColumn::memory, sameMemoryText(before.memory, after.memory)))
        touch(SortColumn::memory, true);
    if (isApplicationRow(after) && before.parentPID != after.parentPID)
        touch(SortColumn::pid, true);
    if (before.path != after.path) {
        touch(SortColumn::name, false); // the name's tool tip is the path
        touch(SortColumn::path, false);
    }
    return change;
}

void ProcessTableModel::setRows(std::shared_ptr<const PreparedSample> sample,
                                const std::vector<std::size_t>& rows,
                                const std::vector<std::string>& expanded) {
    // The previous sample stays alive until every old row pointer has been replaced.
    const std::shared_ptr<const PreparedSample> previous = std::move(sample_);
    sample_ = std::move(sample);
    std::vector<const ProcessRow*> target;
    target.reserve(rows.size());
    bool tree = false;
    for (const std::size_t i : rows) {
        target.push_back(&sample_->row(i));
        tree = tree || isApplicationRow(*target.back());
    }
    // The tree's roles change with the scope or an application opened or closed; every
    // row that stays is told, which such a change (a click, not a refresh) can afford.
    const bool shapeChanged = tree != tree_ || expanded != expanded_;
    tree_ = tree;
    expanded_ = expanded;
    if (shapeChanged && !rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {DepthRole, ExpandedRole, RowTextRole});

    std::unordered_map<ProcessIdentity, int, ProcessIdentityHash> targetRow;
    targetRow.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i)
        targetRow.emplace(target[i]->id, int(i));

    // 1. Rows whose process is no longer listed go, bottom run first.
    std::vector<bool> stays(target.size(), false);
    for (int last = int(rows_.size()) - 1; last >= 0;) {
        if (const auto it = targetRow.find(rows_[std::size_t(last)]->id); it != targetRow.end()) {
            stays[std::size_t(it->second)] = true;
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !targetRow.contains(rows_[std::size_t(first - 1)]->id))
            --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    // 2. Staying rows take their new values where they are. Only what a cell shows
    // counts: a CPU figure moving from 0.31 to 0.29 still reads "0.3%", so its row is not
    // announced and the view neither re-binds nor redraws it. Each run of changed rows is
    // one change, limited to the columns and roles that changed.
    std::vector<int> newPosition(rows_.size());
    int runStart = -1;
    Change runChange;
    const auto endRun = [&](int end) {
        if (runStart >= 0) {
            QList<int> roles;
            if (runChange.textsOnly) {
                roles = {Qt::DisplayRole, RowTextRole};
                for (int c = runChange.first; c <= runChange.last; ++c)
                    roles << ColumnTextRole + c;
            }
            emit dataChanged(index(runStart, runChange.first), index(end - 1, runChange.last),
                             roles);
        }
        runStart = -1;
    };
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int to = targetRow.at(rows_[i]->id);
        newPosition[i] = to;
        const ProcessRow* fresh = target[std::size_t(to)];
        const Change change = changeBetween(*rows_[i], *fresh);
        if (!change.any) {
            endRun(int(i));
        } else if (runStart < 0) {
            runStart = int(i);
            runChange = change;
        } else {
            runChange.first = std::min(runChange.first, change.first);
            runChange.last = std::max(runChange.last, change.last);
            runChange.textsOnly = runChange.textsOnly && change.textsOnly;
        }
        rows_[i] = fresh;
    }
    endRun(int(rows_.size()));

    // 3. Staying rows take their new order. The order is announced as changes of the rows
    // whose process changed, not as a layout change: Qt Quick's TableView answers any
    // layout change by laying out every visible cell anew, a frame's worth of work on
    // every refresh where two rows far below the visible ones swapped places. Persistent
    // indexes still follow their processes.
    if (!std::is_sorted(newPosition.begin(), newPosition.end())) {
        // The staying rows' new places, leaving out those of the rows still to be inserted.
        std::vector<int> compact(target.size(), -1);
        for (std::size_t i = 0, next = 0; i < target.size(); ++i)
            if (stays[i])
                compact[i] = int(next++);
        std::vector<int> rowAfter(rows_.size());
        std::vector<const ProcessRow*> ordered(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            rowAfter[i] = compact[std::size_t(newPosition[i])];
            ordered[std::size_t(rowAfter[i])] = rows_[i];
        }
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before)
            after << index(rowAfter[std::size_t(old.row())], old.column());
        changePersistentIndexList(before, after);
        const std::vector<const ProcessRow*> previous = std::exchange(rows_, std::move(ordered));
        for (std::size_t first = 0; first < rows_.size();) {
            if (rows_[first] == previous[first]) {
                ++first;
                continue;
            }
            std::size_t end = first;
            while (end < rows_.size() && rows_[end] != previous[end])
                ++end;
            emit dataChanged(index(int(first), 0), index(int(end) - 1, columnCount() - 1));
            first = end;
        }
    }

    // 4. Rows of new processes are inserted where they belong, run by run.
    for (std::size_t at = 0; at < target.size();) {
        if (stays[at]) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < target.size() && !stays[end])
            ++end;
        beginInsertRows({}, int(at), int(end) - 1);
        rows_.insert(rows_.begin() + std::ptrdiff_t(at), target.begin() + std::ptrdiff_t(at),
                     target.begin() + std::ptrdiff_t(end));
        endInsertRows();
        at = end;
    }
    Q_ASSERT(rows_ == target);
}

} // namespace vantrel
