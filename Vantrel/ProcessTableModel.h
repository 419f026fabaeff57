// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process table as a Qt model: one row per listed process, one column per column
// of the window (进程名称, CPU, 内存, PID, 路径).
//
// setRows() moves the table to a new list without a reset, so the view keeps its scroll
// position and whatever points at a row keeps pointing at the same process: rows of
// processes that left are removed, rows that stay and show something new are changed in
// place (dataChanged, only for the cells and roles that show it), a
// changed order of the staying rows is announced as a change of the rows that now show
// another process (never as a layout change, on which Qt Quick's TableView lays out all
// its visible cells anew) with the persistent indexes moved along, and rows of new
// processes are inserted where they belong.
//
// Texts are made when a cell is asked for, so a refresh costs nothing for the rows that
// are not on screen. The window draws a row as one delegate (a list view inserts and
// removes single rows, where a table view lays out all its visible cells anew), which
// reads a row's cells through the column text roles.

#include "ProcessCore/ProcessTypes.h"
#include "Vantrel/ProcessList.h"
#include "platform/Locale.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace vantrel {

class ProcessTableModel : public QAbstractTableModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        // Qt::DisplayRole: the cell's text. Qt::ToolTipRole: its help text.
        IconSourceRole = Qt::UserRole + 1, // name column: the application's icon, or empty
        IconSymbolRole,                    // name column: the symbol drawn instead, or empty
        // A whole row's texts at any of its cells, for a view that draws one delegate per
        // row: column c's text is ColumnTextRole + c. A change of a cell's text is
        // announced with Qt::DisplayRole and the role of its column.
        ColumnTextRole,
        PathToolTipRole = ColumnTextRole + vantrel::columnCount, // the path column's help text
        // The tree of the 应用 scope, drawn as flat rows: 0 for an application or any row
        // of the other scopes, 1 for a process listed under its application.
        DepthRole,
        ExpandableRole, // an application's row, which opens to its processes
        ExpandedRole,   // such a row, opened
        // The row as a screen reader reads it: the name, then each other column's title
        // and text, then whether an application's row is open.
        RowTextRole,
    };

    // `homePath` is abbreviated to "~" in the path column.
    ProcessTableModel(std::shared_ptr<const platform::Locale> locale, QString homePath,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `rows` (indexes into the sample, in display order); `expanded` holds the
    // ids of the opened applications.
    void setRows(std::shared_ptr<const PreparedSample> sample, const std::vector<std::size_t>& rows,
                 const std::vector<std::string>& expanded = {});

    // Application icons by bundle path; a bundle without one shows the "app" symbol.
    void setIcons(const QHash<QString, QUrl>& icons);

    const processcore::ProcessRow& rowAt(int row) const { return *rows_[std::size_t(row)]; }
    // The row of the process, or -1 when it is not listed.
    int rowOf(const processcore::ProcessIdentity& id) const;

    // The column titles, in order.
    static QStringList columnTitles();
    // The path as the path column shows it: the home folder as "~", "—" when empty.
    static QString abbreviatedPath(const std::string& path, const QString& homePath);

private:
    // What a refresh changed in what a row shows: the columns from `first` to `last`,
    // and whether only their texts changed (not icons, tool tips or styles).
    struct Change {
        bool any = false;
        bool textsOnly = true;
        int first = 0, last = 0;
    };
    Change changeBetween(const processcore::ProcessRow& before,
                         const processcore::ProcessRow& after) const;
    QString text(const processcore::ProcessRow& row, int column) const;
    QString rowText(const processcore::ProcessRow& row) const;
    bool isExpanded(const processcore::ProcessRow& row) const;

    std::shared_ptr<const platform::Locale> locale_;
    QString homePath_;
    std::shared_ptr<const PreparedSample> sample_;
    std::vector<const processcore::ProcessRow*> rows_; // into sample_
    QHash<QString, QUrl> icons_;
    std::vector<std::string> expanded_;
    bool tree_ = false; // the rows hold applications
};

} // namespace vantrel
