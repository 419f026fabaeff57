// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A list of archived notification events for the views: the filtered list of the main
// window (each row knowing the title of its day and how many rows its day's run holds)
// and the newest events of the status-item panel.
//
// Rows hold the shared records themselves, so a row shows the same thing until the
// model says otherwise, whatever happens to the archive meanwhile.

#include "Pelmora/RowListModel.h"
#include "notification-core/ArchiveRecords.h"
#include "platform/Locale.h"

#include <QAbstractListModel>

namespace pelmora {

class RecordListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RowIDRole,
        BundleIDRole,
        AppNameRole,
        DisplayNameRole, // appName, or bundleID when appName is empty
        NotificationUUIDRole,
        AgentRole,
        IsInteractionRole,
        ActionCodeRole,
        DeliveredAtRole, // QDateTime
        FirstSeenAtRole,
        TimeOfDayRole, // deliveredAt as a local time of day in the short style
        DayRole,       // the title of the day of deliveredAt
        DayCountRole,  // the rows in this row's run of one day title
    };

    struct Row {
        RecordRef record;
        std::size_t position = 0; // in the archive's current list
        QString day;
        int dayCount = 0;
    };

    explicit RecordListModel(const platform::Locale& locale, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rows_.size(); }

    const NotificationRecord& record(int row) const { return rows_[row].record->record; }
    std::vector<NotificationRecord> records() const;
    // The archive positions of the rows, as of the last update.
    std::vector<std::size_t> positions() const;

    // Brings the rows to `next` (whose positions ascend), moving only the rows it must
    // unless that takes more than maxRanges announcements. `oldToNew` maps the positions
    // of the current rows into the archive's new list when the archive changed since
    // the last update (see ArchiveRecords::Change); null when it did not.
    void update(std::vector<Row> next, const std::vector<std::ptrdiff_t>* oldToNew,
                std::size_t archiveSize);

    // Follows a change of the archive under an unchanged filter and day: rows whose
    // record left the archive go, `entered` (the entered records that pass the filter,
    // positions ascending, with their day titles) come at their places, and the day
    // counts are brought up to date. Gives the rows update() would give with the whole
    // list, at a cost in proportion to the rows rather than the archive's records.
    // Needs change.keptOrder.
    void applyChange(const ArchiveRecords::Change& change, std::vector<Row> entered,
                     const ArchiveRecords& archive);

    // The rows of the first run of this day title; 0 when no row has it. Up to date
    // whenever the rows are (dayCountsChanged() tells when the figures move).
    Q_INVOKABLE int dayCount(const QString& day) const;

    // Above this many removals and insertions, update() announces instead that every
    // row left and the new rows came.
    static constexpr int maxRanges = 16;

    // Tells the views that every row's time of day may read differently (the time zone
    // or the language changed); the rows themselves stay.
    void timesOfDayChanged();

signals:
    void countChanged();
    void dayCountsChanged();

private:
    const platform::Locale& locale_;
    void updateDayCounts();

    RowList<Row> rows_;
    QHash<QString, int> dayCounts_; // dayCount() of every title in the rows
};

} // namespace pelmora
