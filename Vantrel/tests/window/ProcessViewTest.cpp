// SPDX-License-Identifier: GPL-3.0-or-later
// The window's logic through its state object, with a scripted sampler: what is listed,
// in which order, what the figures and the footer say, what may be clicked, and how
// refreshes, the sampling loop and the end procedure move the state.

#include "Vantrel/tests/window/WindowFixture.h"
#include "testsupport/PrivateHome.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using vantrel::ProcessView;
using vantrel::Scope;
using vantrel::SortColumn;
using vantrel::SortOrder;
using namespace vantrel::testing;

// Test columns are kept as QVariant, so the sort order that sortsByEveryColumnWithThePidLast_data
// puts in a column has to be a type Qt's meta-type system knows.
Q_DECLARE_METATYPE(Scope)
Q_DECLARE_METATYPE(SortOrder)

namespace {

// Reads the pids through the table model in row order, so a comparison checks filtering and
// sorting together. An application's total row gives 0 here, as the editor tests expect.
QList<int> listedPids(ProcessView& view) {
    QList<int> pids;
    for (int i = 0; i < view.rows()->rowCount(); ++i)
        pids << view.rows()->rowAt(i).pid();
    return pids;
}

// Goes through data() as a view would, so tests compare the formatted text and not the raw figure.
// The enum value of the column doubles as its model column index, and an invalid QVariant comes
// out as an empty string.
QString cell(ProcessView& view, int row, SortColumn column, int role = Qt::DisplayRole) {
    return view.rows()->data(view.rows()->index(row, int(column)), role).toString();
}

// A machine of a few processes: two Dock applications, an agent, command-line tools.
std::vector<ProcessRow> machine() {
    // Several tests depend on this order: index 0 is the worker, which they make busier or erase,
    // and the last entry is the agent, which they drop with pop_back. The entries are in no sorted
    // order, so a list that was never sorted would show. A cpu of -1 stands for no figure yet and
    // sorts below every real one.
    return {
        row({.pid = 120, .name = "worker", .path = "/usr/local/bin/worker", .cpu = 3}),
        row({.pid = 1234,
             .name = "Kate",
             .path = "/opt/kate/bin/kate",
             .cpu = 12,
             .foreground = true,
             .bundlePath = "/usr/share/applications/org.kde.kate.desktop"}),
        row({.pid = 77, .name = "Éclair", .path = "/home/ada/bin/eclair", .cpu = 3}),
        row({.pid = 300, .name = "sync12d", .path = "/usr/lib/sync/sync12d", .cpu = 0.5}),
        row({.pid = 31,
             .name = "Firefox",
             .path = "/usr/lib/firefox/firefox",
             .cpu = 40,
             .foreground = true,
             .bundlePath = "/usr/share/applications/firefox.desktop"}),
        row({.pid = 512, .name = "agent", .path = "/opt/tools/agent", .cpu = -1}),
    };
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, if there is one. Each test that needs a view builds its own Fixture first and the
// view second, so the view is destroyed before the services it was given.
class ProcessViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsBackgroundProcessesByDefault_data() {
        QTest::addColumn<int>("scope"); // -1: the default
        QTest::addColumn<QList<int>>("pids");
        // Sorted by CPU, highest first; equal CPU by pid.
        QTest::newRow("default: 后台") << -1 << QList<int>{77, 120, 300, 512};
        // Scope all gives CPU 40, 12, 3, 3, 0.5 and -1. The tie at 3 puts pid 77 before 120, and
        // the agent without a figure comes last.
        QTest::newRow("全部") << int(Scope::all) << QList<int>{31, 1234, 77, 120, 300, 512};
    }

    void listsBackgroundProcessesByDefault() {
        QFETCH(int, scope);
        QFETCH(QList<int>, pids);
        Fixture f;
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        // Checked before the first refresh, so the default scope comes from the view itself and
        // not from a snapshot.
        QCOMPARE(view.scope(), Scope::background);
        QCOMPARE(view.scopeLabels(), (QStringList{"应用", "后台", "全部"}));
        // A row with -1 leaves the scope alone, so the list it expects is the one a newly built
        // view shows.
        if (scope >= 0)
            view.setScopeIndex(scope);
        QVERIFY(refreshNow(view));
        QCOMPARE(listedPids(view), pids);
    }

    void searchesNamesPathsAndPidPrefixes_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("pids");
        // Pids 1234 and 120 begin with 12, and 300 matches through the text of sync12d. Pid 512
        // contains 12 but does not begin with it, so it must stay out. The result keeps the CPU
        // order: 12, 3, 0.5.
        QTest::newRow("pid prefix or text") << "12" << QList<int>{1234, 120, 300};
        QTest::newRow("surrounded by spaces") << "  12\t" << QList<int>{1234, 120, 300};
        // Trimming leaves nothing to search for, and an empty search lists everything instead of
        // matching nothing.
        QTest::newRow("spaces alone") << "   " << QList<int>{31, 1234, 77, 120, 300, 512};
        // U+3000 is the wide space that Chinese input methods type. It has to be trimmed like an
        // ASCII space, or it would filter out every row.
        QTest::newRow("ideographic space alone")
            << QString(QChar(0x3000)) << QList<int>{31, 1234, 77, 120, 300, 512};
        QTest::newRow("case ignored") << "KATE" << QList<int>{1234};
        QTest::newRow("diacritics ignored") << "eclair" << QList<int>{77};
        // Finds Kate and the agent by directory alone, since neither name contains the text.
        QTest::newRow("path") << "/opt/" << QList<int>{1234, 512};
        QTest::newRow("pid prefix only") << "5" << QList<int>{512};
        QTest::newRow("nothing") << "没有" << QList<int>{};
    }

    void searchesNamesPathsAndPidPrefixes() {
        QFETCH(QString, search);
        QFETCH(QList<int>, pids);
        Fixture f;
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        // Every process has to be in scope, or the two foreground applications would be missing
        // for a reason that has nothing to do with the search.
        view.setScope(Scope::all);
        QVERIFY(refreshNow(view));
        // The search is set after the refresh and no new sample is taken, so filtering has to work
        // on the snapshot the view already holds.
        view.setSearch(search);
        QCOMPARE(listedPids(view), pids);
        // The "no match" state has to agree with the list: on only in the case that leaves no
        // rows. The footer counts the rows left by the search, not all six.
        QCOMPARE(view.showsNoMatch(), pids.isEmpty());
        QCOMPARE(view.footerTitle(), QString::number(pids.size()) + " 个进程");
        view.clearSearch();
        QCOMPARE(view.rows()->rowCount(), 6);
    }

    void sortsByEveryColumnWithThePidLast_data() {
        QTest::addColumn<SortOrder>("order");
        QTest::addColumn<QList<int>>("pids");
        // Ties: names "b" (pids 9, 3) and "B" (5) compare equal; cpu 5 (9, 5); memory 64
        // (3, 7); paths "/x/a" (7, 5).
        const auto key = [](SortColumn c, bool up) { return SortOrder{{c, up}}; };
        // The three names that compare equal without case come out by pid as 3, 5, 9, then "c"
        // with pid 7.
        QTest::newRow("name ascending") << key(SortColumn::name, true) << QList<int>{3, 5, 9, 7};
        // Only the column is reversed: "c" comes first, but the tied names still run 3, 5, 9. The
        // pid tie-break is ascending whatever the direction of the key.
        QTest::newRow("name descending") << key(SortColumn::name, false) << QList<int>{7, 3, 5, 9};
        // The process without a CPU figure holds -1 and so comes before the real values 1, 5 and
        // 5. In the descending case it comes last.
        QTest::newRow("cpu ascending") << key(SortColumn::cpu, true) << QList<int>{3, 7, 5, 9};
        QTest::newRow("cpu descending") << key(SortColumn::cpu, false) << QList<int>{5, 9, 7, 3};
        QTest::newRow("memory ascending")
            << key(SortColumn::memory, true) << QList<int>{5, 3, 7, 9};
        QTest::newRow("memory descending")
            << key(SortColumn::memory, false) << QList<int>{9, 3, 7, 5};
        QTest::newRow("pid ascending") << key(SortColumn::pid, true) << QList<int>{3, 5, 7, 9};
        QTest::newRow("pid descending") << key(SortColumn::pid, false) << QList<int>{9, 7, 5, 3};
        // Digits in a path compare as numbers: /x/b9 (pid 3) comes before /x/b10 (pid 9), where a
        // plain character comparison would put b10 first.
        QTest::newRow("path ascending") << key(SortColumn::path, true) << QList<int>{5, 7, 3, 9};
        QTest::newRow("path descending") << key(SortColumn::path, false) << QList<int>{9, 3, 5, 7};
        // The second key decides inside the first one's ties: among the three b's, CPU 5 and 5 go
        // before -1, and the pid settles the remaining tie between 5 and 9.
        QTest::newRow("name, then cpu")
            << SortOrder{{SortColumn::name, true}, {SortColumn::cpu, false}}
            << QList<int>{5, 9, 3, 7};
    }

    void sortsByEveryColumnWithThePidLast() {
        QFETCH(SortOrder, order);
        QFETCH(QList<int>, pids);
        Fixture f;
        // The rows arrive by falling pid, the opposite of the tie-break. A sort that merely kept
        // tied rows in their arriving order would therefore fail these cases.
        f.sampler->push(snapshot({
            row({.pid = 9, .name = "b", .path = "/x/b10", .cpu = 5, .memory = 900}),
            row({.pid = 7, .name = "c", .path = "/x/a", .cpu = 1, .memory = 64}),
            row({.pid = 5, .name = "B", .path = "/x/a", .cpu = 5, .memory = 10}),
            row({.pid = 3, .name = "b", .path = "/x/b9", .cpu = -1, .memory = 64}),
        }));
        ProcessView view(f.services());
        QVERIFY(refreshNow(view));
        // Set after the refresh, so the rows already listed have to be sorted again without a new
        // sample.
        view.setSortOrder(order);
        QCOMPARE(listedPids(view), pids);
    }

    // Clicks build up a list of keys: the clicked column goes to the front and the earlier ones
    // stay behind it as tie-breakers. No snapshot is needed, since only the order itself is
    // checked.
    void clickingAHeaderSortsByItsColumn() {
        Fixture f;
        ProcessView view(f.services());
        QCOMPARE(view.sortOrder(), (SortOrder{{SortColumn::cpu, false}}));
        QSignalSpy changed(&view, &ProcessView::sortOrderChanged);
        // Name was not among the keys, so it enters at the front, ascending, and CPU descending
        // becomes the second key.
        view.sortBy(int(SortColumn::name));
        QCOMPARE(view.sortOrder(), (SortOrder{{SortColumn::name, true}, {SortColumn::cpu, false}}));
        // A second click on the leading column turns its direction and leaves the rest of the keys
        // alone.
        view.sortBy(int(SortColumn::name));
        QCOMPARE(view.sortOrder(),
                 (SortOrder{{SortColumn::name, false}, {SortColumn::cpu, false}}));
        // CPU moves from second place to the front and turns from descending to ascending. Name
        // keeps the descending direction it had, and no key is listed twice.
        view.sortBy(int(SortColumn::cpu));
        QCOMPARE(view.sortOrder(), (SortOrder{{SortColumn::cpu, true}, {SortColumn::name, false}}));
        QCOMPARE(changed.size(), 3);
        // An index that is no column must leave the order as it is and emit nothing, so the count
        // stays at 3.
        view.sortBy(99);
        QCOMPARE(changed.size(), 3);
    }

    // The selection is remembered by process, not by row. A row number would point at a different
    // process as soon as a refresh changed the order.
    void selectionFollowsItsProcessAcrossRefreshes() {
        Fixture f;
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        QVERIFY(refreshNow(view));
        QCOMPARE(listedPids(view), (QList<int>{77, 120, 300, 512}));
        view.selectRow(1);
        QCOMPARE(view.selection()->pid, 120);
        QCOMPARE(view.footerTitle(), QStringLiteral("worker · PID 120 · 父进程 1"));
        QCOMPARE(view.footerDetail(), QStringLiteral("单个进程的 CPU 以一个核心为 100%"));

        // The worker gets busy and moves to the top; the selection moves with it.
        auto busier = machine();
        busier[0].cpu = 90;
        f.sampler->push(snapshot(busier));
        // Both spies start after the first selection, so they count only what the next refresh
        // causes: the row goes from 1 to 0 once, while the footer text stays the same and must not
        // be announced.
        QSignalSpy rowMoved(&view, &ProcessView::selectedRowChanged);
        QSignalSpy footer(&view, &ProcessView::footerTitleChanged);
        QVERIFY(refreshNow(view));
        QCOMPARE(listedPids(view), (QList<int>{120, 77, 300, 512}));
        QCOMPARE(view.selectedRow(), 0);
        QCOMPARE(rowMoved.size(), 1);
        QCOMPARE(footer.size(), 0);

        // Filtered out: the details and the end buttons go; back in view, they return.
        view.setSearch("kate");
        // Hidden is not the same as gone: hasSelected and canEnd are false while the row is
        // filtered out, but the process is remembered, so clearing the search brings it back
        // without another click.
        QVERIFY(!view.hasSelected());
        QVERIFY(!view.canEnd());
        QCOMPARE(view.footerTitle(), QStringLiteral("0 个进程"));
        view.setSearch("");
        QCOMPARE(view.selectedRow(), 0);
        QVERIFY(view.canEnd());

        // The process exits: the selection is gone for good.
        auto gone = busier;
        gone.erase(gone.begin());
        f.sampler->push(snapshot(gone));
        QVERIFY(refreshNow(view));
        // Here the remembered process itself is dropped, unlike in the filtered case above, where
        // only the shown selection went away. The footer falls back to the count of the three
        // background processes left.
        QVERIFY(!view.selection());
        QVERIFY(!view.hasSelected());
        QVERIFY(!view.canEnd());
        QCOMPARE(view.footerTitle(), QStringLiteral("3 个进程"));
    }

    void keysMoveTheSelection() {
        Fixture f;
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        QVERIFY(refreshNow(view));
        // With nothing selected, a step down lands on the first row.
        view.moveSelection(1);
        QCOMPARE(view.selectedRow(), 0);
        // From row 0, five steps down would pass the end of the four rows, so the move stops at
        // row 3.
        view.moveSelection(5);
        QCOMPARE(view.selectedRow(), 3);
        view.moveSelection(-1);
        QCOMPARE(view.selectedRow(), 2);
        // A row of -1 clears the selection.
        view.selectRow(-1);
        QVERIFY(!view.selection());
    }

    void figuresShowDashesUntilThereAreNumbers() {
        Fixture f;
        // The first snapshot has neither process CPU figures nor a system figure, so the figures
        // have to pass through two dashed stages: before any sample, and after a sample without
        // rates.
        auto first = machine();
        for (auto& r : first)
            r.cpu = -1;
        f.sampler->push(snapshot(first));
        f.sampler->push(snapshot(machine(), 37.26, 2));
        ProcessView view(f.services());
        QVERIFY(view.loading());
        for (const QString& figure : {view.systemCPUText(), view.applicationCountText(),
                                      view.backgroundCountText(), view.memoryTotalText()})
            QCOMPARE(figure, QStringLiteral("—"));

        QVERIFY(refreshNow(view));
        QVERIFY(!view.loading());
        // Loading is over, yet the system figure is still missing. It shows as a dash rather than
        // 0%, and it adds no point to the trend.
        QCOMPARE(view.systemCPUText(), QStringLiteral("—"));
        QCOMPARE(cell(view, 0, SortColumn::cpu), QStringLiteral("—"));
        QVERIFY(view.trend().empty());
        QVERIFY(view.trendPoints().isEmpty());

        QVERIFY(refreshNow(view));
        // 37.26 is rounded to one decimal. Row 0 is pid 77 in both samples: first by lowest pid
        // while no process has a figure, then by the tie at 3.
        QCOMPARE(view.systemCPUText(), QStringLiteral("37.3%"));
        QCOMPARE(cell(view, 0, SortColumn::cpu), QStringLiteral("3.0%"));
        QCOMPARE(view.trend().size(), 1u);
    }

    void countsIgnoreScopeAndSearchWhileMemoryFollowsThem() {
        Fixture f;
        // Each process gets its index plus one in MiB: worker 1, Kate 2, Éclair 3, sync12d 4,
        // Firefox 5, agent 6. The sums therefore show which rows were counted.
        auto rows = machine();
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].memory = std::int64_t(i + 1) << 20; // 1 … 6 MiB
        f.sampler->push(snapshot(rows, 10));
        ProcessView view(f.services());
        QVERIFY(refreshNow(view));
        QSignalSpy memory(&view, &ProcessView::memoryTotalTextChanged);
        QSignalSpy apps(&view, &ProcessView::applicationCountTextChanged);

        // The two process counts are compared again at every step, so a scope or search that
        // leaked into them would fail here, while only the memory text is meant to differ.
        const auto check = [&](const char* memoryText) {
            QCOMPARE(view.applicationCountText(), QStringLiteral("2"));
            QCOMPARE(view.backgroundCountText(), QStringLiteral("4"));
            QCOMPARE(view.memoryTotalText(), QString::fromUtf8(memoryText));
        };
        check("14.0 MB"); // background: 1 + 3 + 4 + 6
        view.setScope(Scope::apps);
        check("7.0 MB"); // 2 + 5
        view.setScope(Scope::all);
        view.setSearch("worker");
        check("1.0 MB");
        // The spy started after the 14.0 figure was set. It then sees 7.0 for the applications,
        // the total of all six when the scope widens, and 1.0 for the search.
        QCOMPARE(memory.size(), 3);
        QCOMPARE(apps.size(), 0);
    }

    void trendKeepsTheNewestThirtyPoints() {
        Fixture f;
        // This snapshot has no system figure, so it uses up one refresh but adds no point. The
        // loop then scripts the values 1 to 35.
        f.sampler->push(snapshot(machine()));
        for (int i = 1; i <= 35; ++i)
            f.sampler->push(snapshot(machine(), double(i), 2 * i));
        ProcessView view(f.services());
        QSignalSpy trend(&view, &ProcessView::trendChanged);
        // Thirty-six refreshes take the empty snapshot and the 35 with values, which is why the
        // trend changes only 35 times.
        for (int i = 0; i <= 35; ++i)
            QVERIFY(refreshNow(view));
        QCOMPARE(trend.size(), 35);
        QCOMPARE(view.trend().size(), ProcessView::trendCapacity);
        // With room for 30 points and 35 values, the five oldest are dropped: 6 is now the first
        // and 35 the last.
        QCOMPARE(view.trend().front().value, 6.0);
        QCOMPARE(view.trend().back().value, 35.0);
        const QVariantList points = view.trendPoints();
        QCOMPARE(points.size(), 30);
        // The points are scaled for drawing: x runs from 0 for the oldest to 1 for the newest, and
        // y is the percentage divided by 100, so 6% becomes 0.06.
        QCOMPARE(points.first().toPointF(), QPointF(0, 0.06));
        QCOMPARE(points.last().toPointF(), QPointF(1, 0.35));
    }

    // The two wordings differ because a polite request lets the program finish its work, while a
    // forced end may lose unsaved data.
    void confirmationTexts_data() {
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("action");
        QTest::newRow("结束任务") << false << QStringLiteral("A（PID 123）将收到退出请求。")
                                  << QStringLiteral("结束任务");
        QTest::newRow("强制结束") << true
                                  << QStringLiteral(
                                         "A（PID 123）将立即终止，可能丢失未保存的数据。")
                                  << QStringLiteral("强制结束");
    }

    void confirmationTexts() {
        QFETCH(bool, force);
        QFETCH(QString, message);
        QFETCH(QString, action);
        Fixture f;
        f.sampler->push(snapshot({row({.pid = 123, .name = "A"})}));
        ProcessView view(f.services());
        QVERIFY(refreshNow(view));
        view.selectRow(0);
        // Asking only opens the confirmation. Dismissing it has to leave the process alone, which
        // the empty signal list at the end checks.
        view.requestEnd(force);
        QVERIFY(view.hasTermination());
        QCOMPARE(view.termination()->force, force);
        QCOMPARE(view.confirmationMessage(), message);
        QCOMPARE(view.confirmationAction(), action);
        view.dismissTermination();
        QVERIFY(!view.hasTermination());
        QVERIFY(f.processes->signals().empty());
    }

    void buttonsAreEnabledOnlyWhenTheyCanAct_data() {
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("canEnd");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("endEnabled");
        QTest::addColumn<bool>("revealShown");
        QTest::addColumn<QString>("detail");
        const QString endable = QStringLiteral("单个进程的 CPU 以一个核心为 100%");
        const QString guarded = QStringLiteral("受保护或路径不可读");
        // The process could be ended, so the disabled button here comes from the missing selection
        // alone. The footer then shows the general hint.
        QTest::newRow("nothing selected") << false << true << "/usr/local/bin/task" << false
                                          << false << "约每 2 秒更新 · 一个 CPU 核心为 100%";
        QTest::newRow("endable") << true << true << "/usr/local/bin/task" << true << true
                                 << endable;
        // Ending and revealing have separate conditions: a protected process cannot be ended, but
        // its known path can still be shown.
        QTest::newRow("protected") << true << false << "/usr/bin/task" << false << true << guarded;
        // Without a path there is nothing to reveal either, so both actions are off.
        QTest::newRow("path unreadable") << true << false << "" << false << false << guarded;
    }

    void buttonsAreEnabledOnlyWhenTheyCanAct() {
        QFETCH(bool, select);
        QFETCH(bool, canEnd);
        QFETCH(QString, path);
        QFETCH(bool, endEnabled);
        QFETCH(bool, revealShown);
        QFETCH(QString, detail);
        Fixture f;
        f.sampler->push(snapshot(
            {row({.pid = 42, .name = "task", .path = path.toStdString(), .canEnd = canEnd})}));
        ProcessView view(f.services());
        QVERIFY(refreshNow(view));
        if (select)
            view.selectRow(0);
        QCOMPARE(view.canEnd(), endEnabled);
        QCOMPARE(view.canReveal(), revealShown);
        QCOMPARE(view.footerDetail(), detail);
        QVERIFY(view.canRefresh());
        // The request itself checks again whether the process can be ended, so a call that
        // bypasses the disabled button opens no confirmation.
        view.requestEnd(false);
        QCOMPARE(view.hasTermination(), endEnabled);
        // An unreadable path shows as a dash in its own column, and the tooltip on the name falls
        // back to the name instead of being empty.
        if (path.isEmpty()) {
            QCOMPARE(cell(view, 0, SortColumn::path), QStringLiteral("—"));
            QCOMPARE(cell(view, 0, SortColumn::name, Qt::ToolTipRole), QStringLiteral("task"));
        }
    }

    void refreshWhileOneRunsDoesNothing() {
        Fixture f;
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        // Holding the sampler keeps the first refresh unfinished, so the calls below are certain
        // to arrive while it runs.
        f.sampler->hold();
        QSignalSpy updating(&view, &ProcessView::updatingChanged);
        QVERIFY(view.refresh());
        QVERIFY(view.updating());
        QVERIFY(!view.canRefresh());
        QVERIFY(!view.refresh()); // what Ctrl+R and the toolbar button call
        bool doneAtOnce = false;
        // A refused refresh still calls its completion, and does so before returning. A caller
        // that waits for it would otherwise never go on.
        QVERIFY(!view.refresh([&] { doneAtOnce = true; }));
        QVERIFY(doneAtOnce);
        // Created before the sampler is released, or the signal could come before anything listens
        // for it.
        testsupport::SignalWaiter applied(&view, &ProcessView::sampleChanged);
        f.sampler->release();
        QVERIFY(applied.waitFor(1));
        QVERIFY(!view.updating());
        // The refused calls were not queued for later: the sampler ran once, and updating changed
        // just twice, on and off.
        QCOMPARE(f.sampler->calls(), 1);
        QCOMPARE(updating.size(), 2);
    }

    void samplingLoopRunsEveryTwoSecondsUntilPaused() {
        Fixture f;
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        testsupport::SignalWaiter applied(&view, &ProcessView::sampleChanged);
        view.start();
        QVERIFY(applied.waitFor(1));
        // The next tick is set once a sample has been applied, so refreshes cannot pile up behind
        // a slow sampler. The clock is the fixture's and moves only through advance().
        QCOMPARE(f.time->nextDelayMs(), 2000);
        f.time->advance(2s);
        QVERIFY(applied.waitFor(2));

        view.setPaused(true);
        QCOMPARE(view.footerDetail(), QStringLiteral("采样已暂停"));
        QCOMPARE(view.pauseTitle(), QStringLiteral("继续采样"));
        QCOMPARE(view.pauseSymbol(), QStringLiteral("play"));
        QCOMPARE(f.time->pendingTimers(), 0u); // the next tick was cancelled
        // Ten seconds would have been enough for five ticks, so a loop still running would show in
        // the call count.
        f.time->advance(10s);
        QCOMPARE(f.sampler->calls(), 2);

        view.togglePaused(); // resuming refreshes at once
        QVERIFY(applied.waitFor(3));
        QCOMPARE(view.pauseTitle(), QStringLiteral("暂停采样"));
        QCOMPARE(f.time->pendingTimers(), 1u);
    }

    void pausingDuringARefreshStopsTheLoop() {
        Fixture f;
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        // While the first refresh is held there is no timer for setPaused to cancel. The loop has
        // to look at the paused state again when the sample arrives, before it sets the next tick.
        f.sampler->hold();
        view.start();
        QVERIFY(view.updating());
        view.setPaused(true);
        testsupport::SignalWaiter applied(&view, &ProcessView::sampleChanged);
        f.sampler->release();
        QVERIFY(applied.waitFor(1));
        QCOMPARE(f.time->pendingTimers(), 0u);
    }

    void aWindowThatCannotBeSeenShowsTheLoopsSnapshotsWhenItCanAgain() {
        Fixture f;
        f.sampler->push(snapshot(machine(), 10, 0));
        ProcessView view(f.services());
        view.setScope(Scope::all);
        testsupport::SignalWaiter applied(&view, &ProcessView::sampleChanged);
        view.start();
        QVERIFY(applied.waitFor(1));
        const QList<int> before = listedPids(view);

        // From here on, samples taken by the loop are kept but not shown, so the table does no
        // work nobody can see.
        view.setVisibleOnScreen(false);
        auto fewer = machine();
        fewer.pop_back();
        f.sampler->push(snapshot(fewer, 20, 2));
        f.sampler->push(snapshot(fewer, 30, 4));
        for (int tick = 2; tick <= 3; ++tick) {
            f.time->advance(2s);
            // A hidden sample emits no sampleChanged, so the waiter cannot be used. The wait looks
            // at the sampler's call count instead, which starts from the one call made by start().
            QTRY_VERIFY(f.sampler->calls() == tick && !view.updating());
        }
        // The loop went on (its next tick is set) and the trend kept every point, but the
        // list stayed as it was.
        QCOMPARE(f.time->pendingTimers(), 1u);
        QCOMPARE(applied.size(), 1);
        QCOMPARE(listedPids(view), before);
        QCOMPARE(view.trendPoints().size(), 3);

        // Two samples were taken while hidden, but only the newest is shown, with a single
        // sampleChanged and the figure of 30%.
        view.setVisibleOnScreen(true);
        QCOMPARE(applied.size(), 2);
        // The agent had no CPU figure and so was last in the list. Dropping the last pid gives the
        // list without it.
        QCOMPARE(listedPids(view), before.mid(0, before.size() - 1));
        QCOMPARE(view.systemCPUText(), QStringLiteral("30.0%"));
        // Showing the kept snapshot must not add its point a second time: the three points are
        // still 10, 20 and 30.
        QCOMPARE(view.trendPoints().size(), 3);

        // A refresh asked for while it cannot be seen is shown at once.
        view.setVisibleOnScreen(false);
        f.sampler->push(snapshot(machine(), 40, 6));
        QVERIFY(view.refresh());
        QVERIFY(applied.waitFor(3));
        QCOMPARE(listedPids(view), before);
    }

    void iconsAreAskedOncePerBundle() {
        Fixture f;
        const std::string kate = "/usr/share/applications/org.kde.kate.desktop";
        const std::string firefox = "/usr/share/applications/firefox.desktop";
        // Only Kate gets an icon. Firefox is left without one, so the test also covers a bundle
        // whose question brought no picture.
        f.iconAnswers[kate] = QUrl("image://appicon/a2F0ZQ");
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        view.setScope(Scope::all);
        QSignalSpy icons(&view, &ProcessView::iconsChanged);
        QVERIFY(refreshNow(view));
        QVERIFY(refreshNow(view));
        // The order of the questions does not matter here, only that each bundle was asked about
        // once. Firefox must not be asked again on the second refresh although it has no icon.
        std::ranges::sort(f.iconQuestions);
        QCOMPARE(f.iconQuestions, (std::vector<std::string>{firefox, kate}));
        QCOMPARE(icons.size(), 1);
        QCOMPARE(view.icons().size(), 1);

        using Model = vantrel::ProcessTableModel;
        // Finds the row by pid, so the checks do not depend on the sort order.
        const auto icon = [&](int pid, int role) {
            for (int i = 0; i < view.rows()->rowCount(); ++i)
                if (view.rows()->rowAt(i).pid() == pid)
                    return view.rows()->data(view.rows()->index(i, 0), role).toString();
            // A distinct text, because an empty string is the expected icon source of pid 120 and
            // a missing row would pass for it.
            return QString("no row");
        };
        QCOMPARE(icon(1234, Model::IconSourceRole), QStringLiteral("image://appicon/a2F0ZQ"));
        // An application without an icon of its own gets the general application symbol, while a
        // background process has no image source and is drawn from its symbol name.
        QCOMPARE(icon(31, Model::IconSourceRole), QStringLiteral("image://symbol/app"));
        QCOMPARE(icon(120, Model::IconSourceRole), QString());
        QCOMPARE(icon(120, Model::IconSymbolRole), QStringLiteral("gearshape"));
    }

    void pathsAreShownFromHome() {
        QCOMPARE(vantrel::ProcessTableModel::abbreviatedPath("/home/ada/bin/x", "/home/ada"),
                 QStringLiteral("~/bin/x"));
        // A slash at the end of the home path makes no difference, and home itself becomes a bare
        // tilde.
        QCOMPARE(vantrel::ProcessTableModel::abbreviatedPath("/home/ada", "/home/ada/"),
                 QStringLiteral("~"));
        // The text /home/ada also begins /home/adam, so the match has to end at a path separator.
        // Otherwise another user's directory would be shown as part of this home.
        QCOMPARE(vantrel::ProcessTableModel::abbreviatedPath("/home/adam/x", "/home/ada"),
                 QStringLiteral("/home/adam/x"));
        QCOMPARE(vantrel::ProcessTableModel::abbreviatedPath("", "/home/ada"), QStringLiteral("—"));
    }

    void revealCopyAndLoginItems() {
        Fixture f;
        f.sampler->push(snapshot(machine()));
        ProcessView view(f.services());
        view.setScope(Scope::all);
        QVERIFY(refreshNow(view));
        view.selectRow(0); // Firefox, with its desktop entry as its bundle
        view.reveal();
        view.copyPath();
        view.selectRow(2); // Éclair, without a bundle
        view.reveal();
        // Reveal prefers the bundle and falls back to the executable's path for Éclair, while
        // copying takes the executable's path even when there is a bundle.
        QCOMPARE(f.workspace->revealed,
                 (std::vector<std::string>{"/usr/share/applications/firefox.desktop",
                                           "/home/ada/bin/eclair"}));
        QCOMPARE(f.copied, (QStringList{"/usr/lib/firefox/firefox"}));
        // Lets the event loop run once, because the answer to a reveal arrives later and a failure
        // notice could still be on its way.
        QTest::qWait(0);
        QVERIFY(!view.hasNotice());

        view.openLoginItems();
        QCOMPARE(f.workspace->settingsPanes,
                 (std::vector<std::string>{std::string(platform::SettingsLinks::loginItems)}));
        QVERIFY(!view.hasNotice());
        // Nothing could be opened: the user is told, not left wondering.
        f.workspace->answer = false;
        view.openLoginItems();
        QVERIFY(view.hasNotice());
        QVERIFY(view.warning());
    }

    void aFailedRevealIsReportedWhenTheAnswerComes() {
        Fixture f;
        f.sampler->push(snapshot(machine()));
        f.workspace->answer = false;
        {
            // A view that is gone when the answer comes is left alone.
            ProcessView shortLived(f.services());
            // The reveal below is still waiting for its answer when this scope ends and the view
            // is destroyed, so the answer must not reach into the dead view.
            shortLived.setScope(Scope::all);
            QVERIFY(refreshNow(shortLived));
            shortLived.selectRow(2);
            shortLived.reveal();
        }
        ProcessView view(f.services());
        view.setScope(Scope::all);
        QVERIFY(refreshNow(view));
        view.selectRow(2); // Éclair
        // Reveal returns at once; the warning shows when the desktop's answer arrives.
        view.reveal();
        QVERIFY(!view.hasNotice());
        QTRY_VERIFY(view.hasNotice());
        QVERIFY(view.warning());
        QCOMPARE(view.notice(), QStringLiteral("无法在文件管理器中显示 /home/ada/bin/eclair。"));
        // Both requests reached the desktop, the one from the destroyed view included, so the
        // first part of the test did leave an answer pending.
        QCOMPARE(f.workspace->revealed.size(), 2u);
    }

    void endingAProcessReportsAndRefreshes() {
        Fixture f;
        using processcore::testing::FakeProcessSource;
        // The arguments after the pid give the parent and the path: the shell 400 started both the
        // monitor 500 and the worker 42.
        f.processes->add(FakeProcessSource::process(400, 1, "/usr/local/bin/fish"));
        f.processes->add(FakeProcessSource::process(500, 400, "/opt/vantrel/vantrel"));
        f.processes->add(FakeProcessSource::process(42, 400, "/usr/local/bin/worker"));
        // The process vanishes as soon as it gets the signal, so the end procedure finds it gone
        // and the next sample no longer lists it.
        f.processes->setOnSignal(
            [](FakeProcessSource& s, std::int32_t pid, platform::ProcessSignal) { s.remove(pid); });
        // The real sampler reads the same fake process source that receives the signals, so the
        // whole path from signal to refreshed list is covered.
        ProcessView view(f.services(/*realSampler=*/true));
        QVERIFY(refreshNow(view));
        // Sorting by pid fixes the rows, so the row numbers used below do not depend on CPU
        // figures.
        view.setSortOrder({{SortColumn::pid, true}});
        QCOMPARE(listedPids(view), (QList<int>{42, 400, 500}));
        view.selectRow(1); // the shell that started the monitor: protected
        QVERIFY(!view.canEnd());
        view.selectRow(0);
        QVERIFY(view.canEnd());
        view.requestEnd(true);

        testsupport::SignalWaiter applied(&view, &ProcessView::sampleChanged);
        QSignalSpy ending(&view, &ProcessView::endingChanged);
        view.confirmTermination();
        QVERIFY(!view.hasTermination());
        QVERIFY(view.ending());
        QVERIFY(!view.canEnd()); // one end procedure at a time
        QVERIFY(applied.waitFor(1));
        // The refreshed list and the end of the procedure are awaited separately, so the test does
        // not rely on which of them comes first.
        QVERIFY(testsupport::waitUntil([&] { return !view.ending(); }));
        QCOMPARE(ending.size(), 2);
        // One signal in all: the forced request sends kill directly, without a polite attempt
        // before it.
        QCOMPARE(f.processes->signals(), (std::vector<FakeProcessSource::SentSignal>{
                                             {42, 1042, platform::ProcessSignal::kill}}));
        QCOMPARE(view.notice(), QStringLiteral("worker 已退出。"));
        QVERIFY(!view.warning());
        QCOMPARE(listedPids(view), (QList<int>{400, 500}));
        QVERIFY(!view.hasSelected());
    }

    // The editor's three processes in its own group, and a tool in none.
    static ProcessSnapshot editorMachine(double helperCpu, int second = 0) {
        // The last part of the group path contains org.example.Editor, the id under which the
        // snapshot's application table holds the name and desktop entry.
        const std::string group = "/user.slice/app.slice/app-gnome-org.example.Editor-3.scope";
        // The CPU of lsp is the only figure that varies: 4 puts it above the editor's 2, and 0.5
        // puts it below the 1 of spell. The tool has no group, so it counts as a background
        // process.
        return snapshot({row({.pid = 40, .name = "editor", .cpu = 2, .group = group}),
                         row({.pid = 41,
                              .name = "lsp",
                              .cpu = helperCpu,
                              .memory = 3 << 20,
                              .parent = 40,
                              .group = group}),
                         row({.pid = 42, .name = "spell", .cpu = 1, .parent = 40, .group = group}),
                         row({.pid = 50, .name = "tool", .cpu = 30})},
                        std::nullopt, second,
                        {{"org.example.Editor",
                          {"Editor", std::string("/apps/org.example.Editor.desktop"), true}}});
    }

    void applicationsListWithTheirTotalsAndOpenToTheirProcesses() {
        Fixture f;
        f.sampler->push(editorMachine(4));
        ProcessView view(f.services());
        view.setScope(Scope::apps);
        QVERIFY(refreshNow(view));
        QCOMPARE(view.rows()->rowCount(), 1);
        QCOMPARE(cell(view, 0, SortColumn::name), QStringLiteral("Editor"));
        // The total adds the three processes: 2 + 4 + 1 = 7. The pid column has no single pid to
        // show and gives the number of processes instead.
        QCOMPARE(cell(view, 0, SortColumn::cpu), QStringLiteral("7.0%"));
        QCOMPARE(cell(view, 0, SortColumn::memory), QStringLiteral("5.0 MB"));
        QCOMPARE(cell(view, 0, SortColumn::pid), QStringLiteral("3 个进程"));
        // Counts one application, not its three processes. The one background process is the tool.
        QCOMPARE(view.applicationCountText(), QStringLiteral("1"));
        QCOMPARE(view.backgroundCountText(), QStringLiteral("1"));
        const auto role = [&](int row, int r) {
            return view.rows()->data(view.rows()->index(row, 0), r);
        };
        QCOMPARE(role(0, vantrel::ProcessTableModel::ExpandableRole).toBool(), true);
        QCOMPARE(role(0, vantrel::ProcessTableModel::ExpandedRole).toBool(), false);

        view.selectRow(0);
        QCOMPARE(view.footerTitle(), QStringLiteral("Editor · 3 个进程"));
        view.toggleExpanded(0);
        // Its processes below it, by the same order, one level in; the memory figure
        // counts each process once.
        QCOMPARE(listedPids(view), (QList<int>{0, 41, 40, 42}));
        QCOMPARE(role(0, vantrel::ProcessTableModel::ExpandedRole).toBool(), true);
        QCOMPARE(role(1, vantrel::ProcessTableModel::DepthRole).toInt(), 1);
        QCOMPARE(role(0, vantrel::ProcessTableModel::DepthRole).toInt(), 0);
        QCOMPARE(view.memoryTotalText(), QStringLiteral("5.0 MB"));
        QCOMPARE(view.selectedRow(), 0);

        // A refresh keeps the application chosen and open.
        f.sampler->push(editorMachine(0.5, 2));
        QVERIFY(refreshNow(view));
        // The helper now has 0.5 and drops to the end of its group, and the total becomes 2 + 0.5
        // + 1 = 3.5.
        QCOMPARE(listedPids(view), (QList<int>{0, 40, 42, 41}));
        QCOMPARE(view.selectedRow(), 0);
        QCOMPARE(cell(view, 0, SortColumn::cpu), QStringLiteral("3.5%"));

        view.requestEnd(false);
        QCOMPARE(view.confirmationMessage(), QStringLiteral("Editor（3 个进程）将收到退出请求。"));
        // Ending an application row covers all its processes, so the pending request carries the
        // three members and not the row's pid of 0.
        QCOMPARE(view.termination()->members.size(), std::size_t(3));
        view.dismissTermination();
        view.toggleExpanded(0);
        QCOMPARE(listedPids(view), (QList<int>{0}));
        // Left and Right close and open it whatever it was: a second press changes nothing.
        view.setExpanded(0, false);
        QCOMPARE(listedPids(view), (QList<int>{0}));
        view.setExpanded(0, true);
        view.setExpanded(0, true);
        QCOMPARE(listedPids(view).size(), 4);
        view.setExpanded(0, false);
        QCOMPARE(listedPids(view), (QList<int>{0}));
        // The other scopes list processes, each with the application it belongs to.
        view.setScope(Scope::all);
        // In this scope the processes compete by their own CPU, 30, 2, 1 and 0.5, and there is no
        // total row.
        QCOMPARE(listedPids(view), (QList<int>{50, 40, 42, 41}));
        QCOMPARE(view.rows()->rowAt(1).applicationId, std::string("org.example.Editor"));
    }

    void rowsHoldStillWhileThePointerIsOverThem() {
        Fixture f;
        f.sampler->push(snapshot({row({.pid = 1, .cpu = 5}), row({.pid = 2, .cpu = 3})}));
        ProcessView view(f.services());
        view.setScope(Scope::all);
        QVERIFY(refreshNow(view));
        QCOMPARE(listedPids(view), (QList<int>{1, 2}));
        view.selectRow(1);
        // The order is held for two seconds from the latest call, so a row does not slip away just
        // as the user is about to click it.
        view.holdOrder();
        // Figures change and a new process comes: the rows stay where they are drawn, the
        // new one after the row it follows, and the chosen process stays chosen.
        f.sampler->push(snapshot(
            {row({.pid = 1, .cpu = 1}), row({.pid = 2, .cpu = 9}), row({.pid = 3, .cpu = 4})}));
        QVERIFY(refreshNow(view));
        // By CPU the order would now be 2, 3, 1. The old rows keep their places, and the new pid 3
        // goes right after pid 2, its neighbour above in that order.
        QCOMPARE(listedPids(view), (QList<int>{1, 2, 3}));
        QCOMPARE(cell(view, 1, SortColumn::cpu), QStringLiteral("9.0%"));
        QCOMPARE(view.selectedRow(), 1);
        QCOMPARE(view.selected()->pid(), 2);
        // Three seconds pass in two halves with a new hold between them. Only 1.5 seconds have
        // gone since the second hold, so the order must still stand.
        f.time->advance(1500ms);
        view.holdOrder(); // still over the list
        f.time->advance(1500ms);
        QCOMPARE(listedPids(view), (QList<int>{1, 2, 3}));
        // Two seconds after the last move the order catches up.
        f.time->advance(600ms);
        QCOMPARE(listedPids(view), (QList<int>{2, 3, 1}));
        QCOMPARE(view.selected()->pid(), 2);
        // Sorting by a column acts at once.
        view.holdOrder();
        // The user asked for this order, so it overrides the hold that was set just before, with
        // no time passing.
        view.sortBy(int(SortColumn::pid));
        QCOMPARE(listedPids(view), (QList<int>{1, 2, 3}));
    }

    void unchangedValuesNotifyNothing() {
        Fixture f;
        f.sampler->push(snapshot(machine(), 20));
        ProcessView view(f.services());
        QVERIFY(refreshNow(view));
        // A QSignalSpy can be neither copied nor moved, so the vector holds pointers to them.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        const QMetaObject* meta = view.metaObject();
        // Starts after the properties inherited from QObject and takes the rest from the
        // meta-object, so a property added to ProcessView later is covered without a change here.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // A refresh does change these: the trend gains a point, updating goes and comes.
            const QByteArray signal = property.notifySignal().name();
            if (property.hasNotifySignal() && signal != "trendChanged" &&
                signal != "updatingChanged")
                spies.push_back(std::make_unique<QSignalSpy>(&view, property.notifySignal()));
        }
        QVERIFY(refreshNow(view)); // the same snapshot again
        // From here each call sets what is already set: the default scope, sampling not paused, no
        // selection, no confirmation and the default sort order. None of them may notify.
        view.setScope(Scope::background);
        view.setPaused(false);
        view.selectRow(-1);
        view.dismissTermination();
        view.setSortOrder(vantrel::defaultSortOrder());
        // The message names the signal that fired, since the loop alone would not tell which
        // property it was.
        for (const auto& spy : spies)
            QVERIFY2(spy->isEmpty(), spy->signal().constData());
    }
};

int main(int argc, char** argv) {
    // Comes before the application object, so the private home is in place before Qt starts, and
    // it is destroyed after the application. This order is why main is written out instead of
    // using QTEST_MAIN.
    testsupport::PrivateHome home;
    QGuiApplication app(argc, argv);
    ProcessViewTest test;
    // The result becomes the exit code, zero when all tests pass, which is how a test runner
    // learns of a failure.
    return QTest::qExec(&test, argc, argv);
}

#include "ProcessViewTest.moc"
