// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SystemNotificationSheet: the state of one showing of the system notification sheet.
// It owns a new SystemNotificationControl, the search text and the selected row's name,
// and derives what the sheet shows: the rows whose name contains the search (the
// locale's standard containment: case and diacritics ignored; only an exactly empty
// search keeps every row), whether a row is the target of the switch buttons, and
// whether the empty state shows. Discarded when the sheet closes, so the next showing
// starts with an empty search, no selection and a fresh read of the list.

#include "Pelmora/SystemNotificationControl.h"
#include "platform/Locale.h"

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pelmora {

// The catalog's rows that match a search.
class SearchedCatalogRows : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    SearchedCatalogRows(const platform::Locale& locale, QObject* parent = nullptr);
    void setSearch(const QString& search);
    int count() const { return rowCount(); }
    bool containsName(const QString& name) const;
    // The listed row of that name, or -1.
    int rowOf(const QString& name) const;

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    const platform::Locale& locale_;
    QString search_;
    std::string searchUtf8_;
};

class SystemNotificationSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window creates one for each showing of the sheet")
    Q_PROPERTY(pelmora::SystemNotificationControl* control READ control CONSTANT)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // The selected row's name; empty for none.
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)
    // Whether the selected row is listed under the current search.
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY derivedChanged)
    Q_PROPERTY(bool canChange READ canChange NOTIFY derivedChanged)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY derivedChanged)

public:
    // Reads the list at once when the accessibility grant is there, and again whenever
    // the grant appears.
    SystemNotificationSheet(std::shared_ptr<platform::AccessibilityClient> client,
                            platform::Workspace& workspace, const platform::Locale& locale,
                            QObject* parent = nullptr);
    ~SystemNotificationSheet() override;

    SystemNotificationControl* control() { return control_; }
    QAbstractItemModel* rows() { return &rows_; }
    QString search() const { return search_; }
    void setSearch(const QString& search);
    QString selected() const { return selected_; }
    void setSelected(const QString& name);
    bool hasTarget() const { return hasTarget_; }
    bool canChange() const { return hasTarget_ && !control_->busy(); }
    bool showsEmptyState() const { return showsEmptyState_; }

    // The list as a keyboard list whose current row is the selection: the selected row
    // under the current search, or -1; and selecting by row (-1 or a row outside the
    // list selects nothing).
    Q_INVOKABLE int selectedRow() const { return rows_.rowOf(selected_); }
    Q_INVOKABLE void selectRow(int row);

    // Switches the target's notifications on or off; nothing without a target.
    Q_INVOKABLE void change(bool enabled);
    // "重新检测": whether the grant is there now.
    Q_INVOKABLE void recheck();

signals:
    void searchChanged();
    void selectedChanged();
    void derivedChanged();

private:
    void update();
    void refreshWhenTrusted();

    // An operation still running when the sheet closes ends on its own (see the control).
    SystemNotificationControl* control_;
    SearchedCatalogRows rows_;
    QString search_;
    QString selected_;
    bool hasTarget_ = false;
    bool showsEmptyState_ = false;
    bool lastCanChange_ = false;
};

} // namespace pelmora
