// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal as a Qt model: one row per batch, newest first, with the columns 时间,
// 原文件夹 and 状态. A reread that lists the same batches in the same order changes
// the rows in place (an undo turns one state into "已撤销"); any other list replaces the
// rows by removing and inserting them, never by a reset.

#include "organizer-core/OrganizationModel.h"
#include "platform/Locale.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <string>
#include <vector>

namespace sorvane {

class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Column { timeColumn, rootColumn, stateColumn };
    static constexpr int columnTotal = stateColumn + 1;
    enum Role {
        // Qt::DisplayRole: the cell's text. Qt::ToolTipRole: its help text.
        TabularRole = Qt::UserRole + 1, // the text is a figure with tabular digits
        SecondaryRole,                  // the text is drawn in the secondary style
        // The roles the preview table has too, so that one table view shows both; a
        // batch has no symbol, no conflict and no checkbox.
        SymbolRole,
        ConflictRole,
        ChosenRole,
        // At any column, for a view that draws one delegate per row:
        CellsRole,   // the row's cells (TableRows.h)
        RowTextRole, // the row as a screen reader reads it
    };

    // `homePath` is written as "~" in the folder column.
    HistoryTableModel(std::shared_ptr<const platform::Locale> locale, std::string homePath,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setBatches(std::vector<desktop::MoveBatch> batches);
    const std::vector<desktop::MoveBatch>& batches() const { return batches_; }
    // The row of batch `id`, or -1.
    int rowOf(const std::string& id) const;

    static QStringList columnTitles();
    // "已撤销", "可恢复批次" or "已移动 n 项".
    static QString stateText(const desktop::MoveBatch& batch);

private:
    std::shared_ptr<const platform::Locale> locale_;
    std::string homePath_;
    std::vector<desktop::MoveBatch> batches_;
};

} // namespace sorvane
