#include "Vantrel/ProcessTableModel.h"

#include "KestrumUI/Symbols.h"
#include "platform/linux/QtUtf8.h"

#include <algorithm>
#include <unordered_map>

namespace vantrel {

using platform::qStringFromUtf8;
using processcore::ProcessIdentity;
using processcore::ProcessIdentityHash;
using processcore::ProcessRow;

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
    case SecondaryRole:
        return column == SortColumn::pid || column == SortColumn::path;
    case CaptionRole:
        return column == SortColumn::path;
    case TabularRole:
        return column == SortColumn::cpu || column == SortColumn::memory ||
               column == SortColumn::pid;
    default:
        return {};
    }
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
    names[SecondaryRole] = "secondary";
    names[CaptionRole] = "caption";
    names[TabularRole] = "tabular";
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

void ProcessTableModel::setRows(std::shared_ptr<const PreparedSample> sample,
                                const std::vector<std::size_t>& rows) {
    // The previous sample stays alive until every old row pointer has been replaced.
    const std::shared_ptr<const PreparedSample> previous = std::move(sample_);
    sample_ = std::move(sample);
    std::vector<const ProcessRow*> target;
    target.reserve(rows.size());
    for (const std::size_t i : rows)
        target.push_back(&sample_->snapshot.rows[i]);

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

    // 2. Staying rows take their new values where they are. Each run of changed rows is
    // one change, so a view updates the cells that changed and no others.
    std::vector<int> newPosition(rows_.size());
    int runStart = -1;
    const auto endRun = [&](int end) {
        if (runStart >= 0)
            emit dataChanged(index(runStart, 0), index(end - 1, vantrel::columnCount - 1));
        runStart = -1;
    };
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int to = targetRow.at(rows_[i]->id);
        newPosition[i] = to;
        const ProcessRow* fresh = target[std::size_t(to)];
        if (*fresh == *rows_[i])
            endRun(int(i));
        else if (runStart < 0)
            runStart = int(i);
        rows_[i] = fresh;
    }
    endRun(int(rows_.size()));

    // 3. Staying rows take their new order in one layout change.
    if (!std::is_sorted(newPosition.begin(), newPosition.end())) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> order(rows_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return newPosition[std::size_t(a)] < newPosition[std::size_t(b)];
        });
        std::vector<int> rowAfter(rows_.size());
        std::vector<const ProcessRow*> reordered(rows_.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            rowAfter[std::size_t(order[i])] = int(i);
            reordered[i] = rows_[std::size_t(order[i])];
        }
        rows_ = std::move(reordered);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before)
            after << index(rowAfter[std::size_t(old.row())], old.column());
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
