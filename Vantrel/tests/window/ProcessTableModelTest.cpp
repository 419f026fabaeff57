// SPDX-License-Identifier: GPL-3.0-or-later
// The table model under QAbstractItemModelTester: refreshes move it by removals,
// in-place changes, changes of the rows that show another process after a reorder, and
// inserts, never by a layout change or a reset, and whatever points
// at a row (a persistent index: the view's current row, its selection) keeps pointing
// at the same process.

#include "Vantrel/ProcessTableModel.h"
#include "Vantrel/tests/window/WindowFixture.h"
#include "testsupport/PrivateHome.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <random>

using vantrel::PreparedSample;
using vantrel::ProcessTableModel;
using vantrel::SortColumn;
using vantrel::SortOrder;
using namespace vantrel::testing;

namespace {

// A prefix and a number (built by appending: g++ 12 warns falsely about
// `"text" + std::string` at -O3).
std::string numbered(const char* prefix, unsigned number) {
    std::string text = prefix;
    text += std::to_string(number);
    return text;
}

struct Shown {
    std::shared_ptr<const PreparedSample> sample;
    std::vector<std::size_t> rows;
};

Shown show(ProcessTableModel& model, const std::vector<ProcessRow>& rows, const SortOrder& order,
           const platform::Locale& locale) {
    Shown s;
    s.sample = std::make_shared<const PreparedSample>(vantrel::prepare(snapshot(rows), locale));
    s.rows = vantrel::listedRows(*s.sample, vantrel::Scope::all, {}, order, locale);
    model.setRows(s.sample, s.rows);
    return s;
}

QList<int> modelPids(const ProcessTableModel& model) {
    QList<int> pids;
    for (int i = 0; i < model.rowCount(); ++i)
        pids << model.data(model.index(i, int(SortColumn::pid))).toInt();
    return pids;
}

// The rows whose process differs between two listings of the same processes.
QSet<int> rowsShowingAnother(const QList<int>& before, const QList<int>& after) {
    QSet<int> rows;
    for (int i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            rows.insert(i);
    return rows;
}

// The rows that the changes in `spy` announce; each must span all cells and all roles.
QSet<int> announcedRows(const ProcessTableModel& model, const QSignalSpy& spy) {
    QSet<int> rows;
    for (const auto& args : spy) {
        const auto first = args.at(0).value<QModelIndex>();
        const auto last = args.at(1).value<QModelIndex>();
        if (first.column() != 0 || last.column() != model.columnCount() - 1 ||
            !args.at(2).value<QList<int>>().isEmpty())
            return {-1};
        for (int r = first.row(); r <= last.row(); ++r)
            rows.insert(r);
    }
    return rows;
}

QList<int> expectedPids(const Shown& s) {
    QList<int> pids;
    for (const std::size_t i : s.rows)
        pids << s.sample->snapshot.rows[i].pid();
    return pids;
}

} // namespace

class ProcessTableModelTest : public QObject {
    Q_OBJECT

    std::shared_ptr<const platform::Locale> locale_ =
        std::make_shared<platform::LinuxLocale>("zh_CN");

private Q_SLOTS:
    void refreshesMoveRowsWithoutAReset() {
        ProcessTableModel model(locale_, "/home/ada");
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        std::mt19937 random(8);
        std::vector<ProcessRow> rows;
        int nextPid = 2;
        const SortOrder orders[] = {{{SortColumn::cpu, false}},
                                    {{SortColumn::name, true}},
                                    {{SortColumn::memory, false}},
                                    {{SortColumn::path, true}},
                                    {{SortColumn::pid, false}}};
        for (int round = 0; round < 60; ++round) {
            // Some processes end, some start, the rest change their figures.
            std::vector<ProcessRow> next;
            for (const ProcessRow& r : rows)
                if (random() % 5 != 0)
                    next.push_back(r);
            const int born = int(random() % 12);
            for (int i = 0; i < born; ++i) {
                const int pid = nextPid++;
                next.push_back(row({.pid = pid,
                                    .name = numbered("p", random() % 20),
                                    .path = numbered("/opt/p", random() % 7)}));
            }
            for (ProcessRow& r : next) {
                if (random() % 2) {
                    r.cpu = double(random() % 400) / 4;
                    r.memory = std::int64_t(random() % 50) << 20;
                }
            }
            rows = next;

            // The process a persistent index points at before the refresh.
            std::optional<QPersistentModelIndex> held;
            int heldPid = 0;
            if (model.rowCount() > 0) {
                const int at = int(random() % unsigned(model.rowCount()));
                held = QPersistentModelIndex(model.index(at, 1));
                heldPid = model.rowAt(at).pid();
            }
            const Shown shown = show(model, rows, orders[round % 5], *locale_);
            QCOMPARE(modelPids(model), expectedPids(shown));
            if (held) {
                const bool stays = std::ranges::any_of(
                    rows, [&](const ProcessRow& r) { return r.pid() == heldPid; });
                QCOMPARE(held->isValid(), stays);
                if (stays) {
                    QCOMPARE(model.rowAt(held->row()).pid(), heldPid);
                    QCOMPARE(held->column(), 1);
                }
            }
        }
        QCOMPARE(resets.size(), 0);
    }

    // A new order is announced row by row, never as a layout change (on which the window's
    // table lays out all its visible cells anew): exactly the rows that now show another
    // process, each across all its cells and roles.
    void aResortAnnouncesTheRowsThatShowAnotherProcess() {
        ProcessTableModel model(locale_, "/home/ada");
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<ProcessRow> rows;
        for (int pid = 2; pid < 40; ++pid)
            rows.push_back(row(
                {.pid = pid, .name = numbered("n", unsigned(pid % 9)), .cpu = double(pid % 5)}));
        show(model, rows, {{SortColumn::cpu, false}}, *locale_);
        const QList<int> before = modelPids(model);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        const Shown shown = show(model, rows, {{SortColumn::name, true}}, *locale_);
        const QList<int> after = modelPids(model);
        QCOMPARE(after, expectedPids(shown));
        QCOMPARE(layout.size() + inserted.size() + removed.size(), 0);
        QVERIFY(!rowsShowingAnother(before, after).isEmpty());
        QCOMPARE(announcedRows(model, changed), rowsShowingAnother(before, after));

        // Same rows, same order: nothing at all.
        changed.clear();
        show(model, rows, {{SortColumn::name, true}}, *locale_);
        QCOMPARE(changed.size(), 0);

        // One figure changes without moving its row: one change, nothing else.
        rows[3].memory += 1 << 20;
        show(model, rows, {{SortColumn::name, true}}, *locale_);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(layout.size() + inserted.size() + removed.size(), 0);
    }

    // A refresh whose figures moved only below what the cells show (CPU jitter inside
    // one tenth of a percent, a few bytes of memory) announces nothing: no change, no
    // layout change, even where the raw CPU figures swapped their order. Once a shown
    // figure changes, only its row and cell are announced, with the text role only.
    void unchangedTextsAnnounceNothing() {
        ProcessTableModel model(locale_, "/home/ada");
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const SortOrder byCPU = {{SortColumn::cpu, false}};
        std::vector<ProcessRow> rows;
        for (int pid = 2; pid < 12; ++pid)
            rows.push_back(row({.pid = pid,
                                .name = numbered("n", unsigned(pid)),
                                .cpu = 0.31,
                                .memory = std::int64_t(pid) << 20}));
        rows[4].cpu = 7.01;
        show(model, rows, byCPU, *locale_);
        const QList<int> before = modelPids(model);
        QCOMPARE(before.first(), 6);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].cpu += i % 2 ? -0.02 : 0.03; // 0.29 … 0.34 and 7.04: all read as before
            rows[i].memory += 100;
        }
        show(model, rows, byCPU, *locale_);
        QCOMPARE(modelPids(model), before);
        QCOMPARE(changed.size() + layout.size() + inserted.size() + removed.size(), 0);

        rows[7].cpu = 0.56; // "0.3%" → "0.6%": the row moves up to second place
        rows[0].cpu = 0.29;
        Shown shown = show(model, rows, byCPU, *locale_);
        QCOMPARE(modelPids(model), expectedPids(shown));
        QCOMPARE(model.rowAt(1).pid(), 9);
        QCOMPARE(layout.size(), 0);
        QVERIFY(changed.size() >= 2);
        const auto args = changed.takeFirst();
        const QModelIndex first = args.at(0).value<QModelIndex>();
        const QModelIndex last = args.at(1).value<QModelIndex>();
        QCOMPARE(first.row(), last.row());
        QCOMPARE(first.row(), before.indexOf(9)); // announced before the move
        QCOMPARE(first.column(), int(SortColumn::cpu));
        QCOMPARE(last.column(), int(SortColumn::cpu));
        // The cell's text, and the row's as a screen reader reads it.
        QCOMPARE(args.at(2).value<QList<int>>(),
                 (QList<int>{Qt::DisplayRole, ProcessTableModel::RowTextRole,
                             ProcessTableModel::ColumnTextRole + int(SortColumn::cpu)}));
        QCOMPARE(model.data(model.index(1, int(SortColumn::cpu))).toString(),
                 QStringLiteral("0.6%"));
        // Then the move: the rows from second place down to where it stood.
        QCOMPARE(announcedRows(model, changed), rowsShowingAnother(before, modelPids(model)));
        QCOMPARE(rowsShowingAnother(before, modelPids(model)).size(), before.indexOf(9));
    }

    void cellsAndHeaders() {
        ProcessTableModel model(locale_, "/home/ada");
        show(model,
             {row({.pid = 4242,
                   .name = "Kate",
                   .path = "/home/ada/apps/kate",
                   .cpu = 12.34,
                   .memory = 3 << 20,
                   .bundlePath = "/usr/share/applications/kate.desktop"})},
             vantrel::defaultSortOrder(), *locale_);
        const auto cell = [&](SortColumn c, int role = Qt::DisplayRole) {
            return model.data(model.index(0, int(c)), role);
        };
        QCOMPARE(cell(SortColumn::name).toString(), QStringLiteral("Kate"));
        QCOMPARE(cell(SortColumn::name, Qt::ToolTipRole).toString(),
                 QStringLiteral("/home/ada/apps/kate"));
        QCOMPARE(cell(SortColumn::cpu).toString(), QStringLiteral("12.3%"));
        QCOMPARE(cell(SortColumn::memory).toString(), QStringLiteral("3.0 MB"));
        QCOMPARE(cell(SortColumn::pid).toString(), QStringLiteral("4242"));
        QCOMPARE(cell(SortColumn::path).toString(), QStringLiteral("~/apps/kate"));
        QCOMPARE(cell(SortColumn::path, Qt::ToolTipRole).toString(),
                 QStringLiteral("/home/ada/apps/kate"));
        // A row delegate reads every column's text, and the path's help text, from any cell.
        for (int c = 0; c < vantrel::columnCount; ++c)
            QCOMPARE(model.data(model.index(0, int(SortColumn::name)),
                                ProcessTableModel::ColumnTextRole + c),
                     cell(SortColumn(c)));
        QCOMPARE(
            model.data(model.index(0, int(SortColumn::name)), ProcessTableModel::PathToolTipRole),
            cell(SortColumn::path, Qt::ToolTipRole));
        const auto names = model.roleNames();
        QCOMPARE(names.value(ProcessTableModel::ColumnTextRole + int(SortColumn::cpu)),
                 QByteArray("cpuText"));
        QCOMPARE(names.value(ProcessTableModel::PathToolTipRole), QByteArray("pathToolTip"));
        QCOMPARE(ProcessTableModel::columnTitles(),
                 (QStringList{"进程名称", "CPU", "内存", "PID", "路径"}));
        for (int c = 0; c < vantrel::columnCount; ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(),
                     ProcessTableModel::columnTitles()[c]);
    }

    // Names and paths are the process's bytes: a leading U+FEFF is a character of the
    // name, not a byte-order mark to drop, and bytes that are not UTF-8 read as U+FFFD.
    void namesKeepEveryCharacter() {
        ProcessTableModel model(locale_, "/home/ada");
        show(model,
             {row({.pid = 7, .name = "\xEF\xBB\xBFtool", .path = "/opt/\xEF\xBB\xBFx/\xE6\x96"})},
             vantrel::defaultSortOrder(), *locale_);
        const auto cell = [&](SortColumn c, int role = Qt::DisplayRole) {
            return model.data(model.index(0, int(c)), role).toString();
        };
        const QString bom(QChar(0xFEFF));
        QCOMPARE(cell(SortColumn::name), bom + QStringLiteral("tool"));
        QCOMPARE(cell(SortColumn::path),
                 QStringLiteral("/opt/") + bom + QStringLiteral("x/\uFFFD"));
        QCOMPARE(cell(SortColumn::name, Qt::ToolTipRole), cell(SortColumn::path));
    }
};

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    QGuiApplication app(argc, argv);
    ProcessTableModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProcessTableModelTest.moc"
