// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/NotificationCatalogModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using pelmora::NotificationCatalogModel;
using pelmora::SettingsRow;

namespace {

// Checks that the model turns each new list into row insertions, moves, removals and data changes
// instead of a reset, so that a view keeps its selection on the row with the same name. Lists are
// applied one after another to one model while signal spies count what it announces. This helper
// builds the label from name and summary, so row("A") is labelled "A、横幅".
SettingsRow row(const std::string& name, const std::string& summary = "横幅") {
    return {name + "、" + summary, name, summary};
}

TEST(NotificationCatalogModel, AppliesEachListByRowsKeepingRowsByName) {
    NotificationCatalogModel model;
    // Checks the model's consistency as its signals arrive and aborts the test run on the first
    // violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy counts(&model, &NotificationCatalogModel::countChanged);

    const std::vector<std::vector<SettingsRow>> lists = {
        {row("A"), row("B"), row("C")},
        {row("A"), row("C")},           // B removed
        {row("C"), row("A"), row("D")}, // moved, then one inserted
        {row("C", "声音"), row("A")},   // a changed summary, D removed
        {row("X"), row("X"), row("A")}, // a name twice still lands as given
        {},
    };
    // Applied before the loop so that the persistent index has a row to hold; the loop's first
    // pass then repeats the same list.
    model.setRows(lists[0]);
    const QPersistentModelIndex a = model.index(0);
    for (const auto& list : lists) {
        model.setRows(list);
        EXPECT_EQ(model.rows(), list);
        ASSERT_EQ(model.rowCount(), static_cast<int>(list.size()));
        // True for the fourth and fifth lists, where A is last, at row 1 and then row 2.
        if (!list.empty() && list.back().name == "A") { // the view's selection follows its row
            EXPECT_EQ(a.data(NotificationCatalogModel::NameRole).toString(), "A");
            EXPECT_EQ(a.row(), model.rowCount() - 1);
        }
    }
    EXPECT_FALSE(a.isValid()); // gone with the last list
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(counts.count(), 6); // 3, 2, 3, 2, 3, 0 rows; the first list applied again is silent
}

TEST(NotificationCatalogModel, ChangedRowReportsDataChangedInPlace) {
    NotificationCatalogModel model;
    model.setRows({row("A"), row("B")});
    // The spies are attached after the first list, so its insertions are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Names and order are unchanged and only B's summary differs, so one dataChanged for row 1 is
    // enough.
    model.setRows({row("A"), row("B", "声音")});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(model.data(model.index(1), NotificationCatalogModel::SummaryRole).toString(), "声音");
    EXPECT_EQ(model.roleNames().value(NotificationCatalogModel::NameRole), "name");
}

} // namespace
