// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window draws a table model as a keyboard list, one delegate per row: the row's cells
// reach that delegate as one list, read through the model's own role names.

#include <QAbstractItemModel>
#include <QVariantList>
#include <QVariantMap>

namespace sorvane {

// Row `row`'s cells, leading to trailing, each a map from the model's role names (display,
// toolTip, symbol, secondary, tabular, conflict) to the cell's value.
inline QVariantList rowCells(const QAbstractItemModel& model, int row) {
    static const QByteArrayList shown = {"display",   "toolTip", "symbol",
                                         "secondary", "tabular", "conflict"};
    const QHash<int, QByteArray> names = model.roleNames();
    QVariantList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
        const QModelIndex at = model.index(row, column);
        QVariantMap cell;
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            if (shown.contains(it.value()))
                cell.insert(QString::fromLatin1(it.value()), model.data(at, it.key()));
        cells << cell;
    }
    return cells;
}

} // namespace sorvane
