// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview table as a Qt model: one row per item of the last scan, in preview order,
// with the columns 选中, 名称, 目标分类, 大小 and 修改时间; and which items are chosen.
//
// A new scan moves the table by rows, never by a reset: when it offers the same names
// in the same order (a change of rule, a rescan of an unchanged folder) the rows change
// in place, so the scroll position stays; otherwise the old rows are removed and the new
// ones inserted. Ticking items changes the 选中 cells of their rows only.
//
// Texts are made when a cell is asked for, so 10,000 items cost nothing for the rows
// that are not on screen. Names show on one line, with control and bidirectional
// characters escaped (ShownText.h).

#include "organizer-core/OrganizationModel.h"
#include "platform/Locale.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sorvane {

class PreviewTableModel : public QAbstractTableModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Column { chosenColumn, nameColumn, groupColumn, sizeColumn, modifiedColumn };
    static constexpr int columnTotal = modifiedColumn + 1;
    enum Role {
        // Qt::DisplayRole: the cell's text. Qt::ToolTipRole: its help text.
        SymbolRole = Qt::UserRole + 1, // the symbol before the text, or empty
        SecondaryRole,                 // the text is drawn in the secondary style
        ConflictRole,                  // the item's category folder holds its name
        ChosenRole,                    // the item is ticked
        TabularRole,                   // the text is a figure with tabular digits
        // At any column, for a view that draws one delegate per row:
        CellsRole,     // the row's cells (TableRows.h)
        RowTextRole,   // the row as a screen reader reads it
        CheckNameRole, // the accessible name of the row's check box: "选中 " and the name
    };

    explicit PreviewTableModel(std::shared_ptr<const platform::Locale> locale,
                               QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `preview`'s items (none: no rows), with none of them chosen.
    void setPreview(std::shared_ptr<const desktop::OrganizationPreview> preview);
    const desktop::OrganizationPreview* preview() const { return preview_.get(); }

    // Chooses exactly the items named in `names` that have no conflict.
    void setChosen(const std::set<std::string>& names);
    // Ticks or unticks one row; a conflicting row is never ticked. False when nothing changed.
    bool setRowChosen(int row, bool chosen);
    std::set<std::string> chosen() const;
    int chosenCount() const { return chosenCount_; }
    Q_INVOKABLE bool isChosenRow(int row) const {
        return row >= 0 && row < rowCount() && chosen_[std::size_t(row)];
    }

    // The names without a conflict, and how many there are.
    std::set<std::string> movable() const;
    int movableCount() const { return movableCount_; }
    // The number of different categories among all items.
    int groupCount() const { return groupCount_; }

    const desktop::OrganizationItem& itemAt(int row) const {
        return preview_->items[std::size_t(row)];
    }
    // The row of the item named `name`, or -1.
    int rowOf(const std::string& name) const;

    static QStringList columnTitles();

private:
    QString text(const desktop::OrganizationItem& item, int column) const;
    QString rowText(int row) const;

    std::shared_ptr<const platform::Locale> locale_;
    std::shared_ptr<const desktop::OrganizationPreview> preview_;
    std::vector<bool> chosen_;
    int chosenCount_ = 0;
    int movableCount_ = 0;
    int groupCount_ = 0;
};

} // namespace sorvane
