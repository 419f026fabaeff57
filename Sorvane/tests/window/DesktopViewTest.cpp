// SPDX-License-Identifier: GPL-3.0-or-later
// The window's state object on real folders: scans by kind and by month, choosing,
// applying with its confirmation, the notices and the issue sheet, undo from the
// history, the one-operation gate, the reactions to the rule and the folder option, and
// a journal held by another process.

#include "Sorvane/DesktopView.h"
#include "Sorvane/tests/window/DesktopWorld.h"
#include "organizer-core/OrganizerError.h"
#include "testsupport/LockHolder.h"
#include "testsupport/PrivateHome.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <fstream>
#include <unistd.h>

using namespace sorvane::testing;
using sorvane::DesktopPage;
using sorvane::DesktopView;
using sorvane::HistoryTableModel;
using sorvane::PreviewTableModel;

namespace {

// Expected both from loading the history and from an apply while the journal's lock is held.
const QString busyText = QStringLiteral("另一个窗口正在写入整理记录，请稍后重试。");

// Text of a cell for any role. A role without a value gives an empty string, so a missing tooltip
// or symbol fails its comparison instead of stopping the test.
QString cell(QAbstractItemModel& model, int row, int column, int role = Qt::DisplayRole) {
    return model.data(model.index(row, column), role).toString();
}

// Looks the row up by the file's name, so the checks do not depend on the sort order. A name that
// is not listed gives an empty string, which equals no expected group.
QString groupOf(DesktopView& view, const QString& name) {
    const int row = view.previewRows()->rowOf(name.toStdString());
    return row < 0 ? QString() : cell(*view.previewRows(), row, PreviewTableModel::groupColumn);
}

// Builds the type that chosen() is compared with; being a set, it makes the order of the names
// irrelevant.
std::set<std::string> names(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

} // namespace

// QtTest runs each private slot as a test of its own. Every one builds its own world and view, so
// no files, notices or history carry over. The world is declared before the view and therefore
// destroyed after it, which keeps the services valid as long as the view uses them.
class DesktopViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three scans on one view, the last two started by a changed setting. The files are chosen so
    // that each falls into another kind while some share a month.
    void scansByKindThenByMonthWhenTheRuleChanges() {
        DesktopWorld w;
        w.write("报告.pdf", "pdf", "2024-03-05 10:00");
        w.write("Screenshot 2024-03-01.png", "png", "2024-03-01 09:30");
        w.write("photo.JPG", "jpg", "2023-12-31 23:30");
        w.write("backup.tar.gz", "gz", "2023-12-02 08:00");
        w.write("notes", "text", "2024-01-15 12:00");
        w.dir.make("Desktop/项目资料");
        DesktopView view(w.services());
        // Checks the model's consistency each time it signals a change; in QtTest mode a violation
        // fails the running test.
        QAbstractItemModelTester tester(view.previewRows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Counts full resets across all three scans. It must stay at 0: new previews have to reach
        // the table as finer changes, since a reset makes a view drop its selection and scroll
        // position.
        QSignalSpy resets(view.previewRows(), &QAbstractItemModel::modelReset);
        QVERIFY(!view.hasPreview());

        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        QVERIFY(!view.hasNotice());
        // The file browser's order: in Chinese, Han characters come first.
        QCOMPARE(previewNames(view), QStringList({"报告.pdf", "backup.tar.gz", "notes", "photo.JPG",
                                                  "Screenshot 2024-03-01.png"}));
        QCOMPARE(groupOf(view, "报告.pdf"), QStringLiteral("文档"));
        QCOMPARE(groupOf(view, "Screenshot 2024-03-01.png"), QStringLiteral("截图"));
        QCOMPARE(groupOf(view, "photo.JPG"), QStringLiteral("图片"));
        QCOMPARE(groupOf(view, "backup.tar.gz"), QStringLiteral("压缩包"));
        QCOMPARE(groupOf(view, "notes"), QStringLiteral("其他"));
        // Every movable item is ticked; the folder is skipped without the folder option.
        QCOMPARE(view.chosenCount(), 5);
        QCOMPARE(view.movableText(), QStringLiteral("5"));
        // Five files in five kinds, so the number of groups equals the number of files here; by
        // month it falls to 3.
        QCOMPARE(view.groupText(), QStringLiteral("5"));
        QCOMPARE(view.skippedText(), QStringLiteral("1"));
        QCOMPARE(view.chosenText(), QStringLiteral("已选 5 项"));
        QCOMPARE(view.toggleAllTitle(), QStringLiteral("取消全选"));
        const int pdf = view.previewRows()->rowOf("报告.pdf");
        // The file's content is the word "pdf", three bytes.
        QCOMPARE(cell(*view.previewRows(), pdf, PreviewTableModel::sizeColumn),
                 QStringLiteral("3 B"));
        // Written as 2024-03-05 and shown without leading zeros.
        QCOMPARE(cell(*view.previewRows(), pdf, PreviewTableModel::modifiedColumn),
                 QStringLiteral("2024/3/5"));
        QCOMPARE(cell(*view.previewRows(), pdf, PreviewTableModel::groupColumn, Qt::ToolTipRole),
                 QStringLiteral("文档"));

        // After the first scan, a new rule scans again by itself.
        view.focusRow(pdf);
        // busy() right after the call tells that the new rule really started an operation, not
        // only that the setting was stored.
        QVERIFY(runOperation(view, [&] {
            view.setRule(desktop::FolderRule::month);
            return view.busy();
        }));
        QCOMPARE(groupOf(view, "报告.pdf"), QStringLiteral("2024-03"));
        // Written as 23:30 on 31 December. Taken as UTC in a zone west of Greenwich, it would
        // already be 2024-01.
        QCOMPARE(groupOf(view, "photo.JPG"), QStringLiteral("2023-12")); // local time
        QCOMPARE(groupOf(view, "notes"), QStringLiteral("2024-01"));
        // Two files from 2024-03, two from 2023-12 and one from 2024-01 make three groups.
        QCOMPARE(view.groupText(), QStringLiteral("3"));
        QVERIFY(!view.hasFocused()); // a new preview has no focused row
        QCOMPARE(resets.size(), 0);

        // So does the folder option: the folder is offered, under its own month.
        QVERIFY(runOperation(view, [&] {
            view.setIncludeFolders(true);
            return view.busy();
        }));
        // The five files and the folder. The folder leaves the skipped count as it enters the
        // table, so that goes from 1 to 0.
        QCOMPARE(view.previewRows()->rowCount(), 6);
        QCOMPARE(view.skippedText(), QStringLiteral("0"));
        const int folder = view.previewRows()->rowOf("项目资料");
        // A folder gets a dash, as opposed to a size of 0 B that would read as empty.
        QCOMPARE(cell(*view.previewRows(), folder, PreviewTableModel::sizeColumn),
                 QStringLiteral("—"));
        QCOMPARE(cell(*view.previewRows(), folder, PreviewTableModel::nameColumn,
                      PreviewTableModel::SymbolRole),
                 QStringLiteral("folder.fill"));
        QCOMPARE(resets.size(), 0);
    }

    // The counterpart of the rescans above: with no preview to refresh, a changed setting must not
    // start work on a folder the user has not asked to scan.
    void ruleAndFolderOptionBeforeTheFirstScanOnlyChangeTheSettings() {
        DesktopWorld w;
        w.write("a.txt");
        DesktopView view(w.services());
        QSignalSpy finished(&view, &DesktopView::operationFinished);
        view.setRule(desktop::FolderRule::month);
        view.setIncludeFolders(true);
        // The index follows ruleLabels: 0 is by file type, 1 by month of change.
        QCOMPARE(view.ruleIndex(), 1);
        QVERIFY(view.includeFolders());
        QVERIFY(!view.busy());
        // Runs the event loop for a moment, so that an operation queued by mistake would have time
        // to finish and be counted.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 0);
        QVERIFY(!view.hasPreview());
        QVERIFY(!fs::exists(w.journal)); // nothing read or written either
        QCOMPARE(DesktopView::ruleLabels(), QStringList({"按文件类型", "按修改月份"}));
    }

    // Goes through the whole choice: a conflict that cannot be ticked, an empty choice, a
    // dismissed confirmation, then a confirmed one. Each step relies on the ticks left by the one
    // before.
    void aSubsetIsAppliedAfterItsConfirmationAndTheFolderIsScannedAgain() {
        DesktopWorld w;
        w.write("a.txt");
        w.write("b.pdf");
        w.write("c.png");
        w.write("d.zip");
        // d.zip's category folder holds its name already: a conflict, never ticked.
        w.dir.write("Desktop/桌面分类/压缩包/d.zip", "old");
        DesktopView view(w.services());
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        // A conflicting item keeps its row, so the user can see why it stays behind.
        const int conflicting = view.previewRows()->rowOf("d.zip");
        QVERIFY(
            view.previewRows()
                ->data(view.previewRows()->index(conflicting, 0), PreviewTableModel::ConflictRole)
                .toBool());
        QCOMPARE(
            cell(*view.previewRows(), conflicting, PreviewTableModel::groupColumn, Qt::ToolTipRole),
            QStringLiteral("目标已有同名项目，将保留当前文件"));
        QCOMPARE(cell(*view.previewRows(), conflicting, PreviewTableModel::groupColumn,
                      PreviewTableModel::SymbolRole),
                 QStringLiteral("exclamationmark.triangle"));
        QCOMPARE(view.chosen(), names({"a.txt", "b.pdf", "c.png"}));
        // Ticking a conflict has no effect: the count stays at 3, the files without one.
        view.setRowChosen(conflicting, true);
        QCOMPARE(view.chosenCount(), 3);
        // The conflict counts as skipped although its row is in the table.
        QCOMPARE(view.skippedText(), QStringLiteral("1"));

        // "取消全选" empties the choice, and nothing can be started then.
        QVERIFY(view.canStartApply());
        // With everything movable ticked, toggleAll clears; the title then offers the opposite
        // step.
        view.toggleAll();
        QCOMPARE(view.chosenCount(), 0);
        QCOMPARE(view.toggleAllTitle(), QStringLiteral("全选可移动项"));
        QVERIFY(!view.canStartApply());
        // With nothing ticked the request is ignored, so no confirmation for 0 items can appear.
        view.requestApply();
        QVERIFY(!view.showApply());

        // Rows are looked up by name again, as their numbers depend on the sort order.
        view.setRowChosen(view.previewRows()->rowOf("a.txt"), true);
        view.setRowChosen(view.previewRows()->rowOf("c.png"), true);
        QCOMPARE(view.chosenText(), QStringLiteral("已选 2 项"));
        view.requestApply();
        QVERIFY(view.showApply());
        QCOMPARE(view.applyTitle(), QStringLiteral("移动选中的 2 项？"));
        QCOMPARE(view.applyMessage(),
                 QStringLiteral("项目将移到当前目录中的「桌面分类」。可以在整理历史中撤销。"));
        // Dismissing closes the question and moves nothing. The ticks stay, since the next request
        // applies the same two files.
        view.dismissApply();
        QVERIFY(!view.showApply());
        QVERIFY(fs::exists(w.folder / "a.txt"));

        view.requestApply();
        QVERIFY(runOperation(view, [&] {
            // Closes the confirmation and starts the apply in one step.
            view.confirmApply();
            return view.busy();
        }));
        QVERIFY(!view.showApply());
        QCOMPARE(view.notice(), QStringLiteral("已移动 2 项。"));
        QVERIFY(!view.warning());
        QVERIFY(!view.hasIssues());
        QVERIFY(fs::exists(w.output() / "文档/a.txt"));
        QVERIFY(fs::exists(w.output() / "图片/c.png"));
        QVERIFY(fs::exists(w.folder / "b.pdf"));
        // The folder was scanned again: what is left, with the same rule.
        QCOMPARE(previewNames(view), QStringList({"b.pdf", "d.zip"}));
        // b.pdf was left unticked before the apply, yet is ticked again: the new scan chooses
        // everything movable afresh. d.zip is listed but still a conflict.
        QCOMPARE(view.chosen(), names({"b.pdf"}));
    }

    // The tile adds two sources: items the scan leaves out of the table and items listed as
    // conflicts.
    void theSkippedTileCountsScanSkipsAndConflicts() {
        DesktopWorld w;
        w.write("target.txt");
        fs::create_symlink(w.folder / "target.txt", w.folder / "link one");
        // A link to nothing, beside one to a real file: both are skipped, so it does not matter
        // whether the target exists.
        fs::create_symlink("/nonexistent", w.folder / "link two");
        w.dir.write("Desktop/桌面分类/文档/target.txt", "old");
        DesktopView view(w.services());
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        QCOMPARE(view.movableText(), QStringLiteral("0"));
        // Two links and the conflicting target.txt make 3.
        QCOMPARE(view.skippedText(), QStringLiteral("3"));
        // With no movable item there is nothing to tick, so both buttons are off.
        QVERIFY(!view.canToggleAll());
        QVERIFY(!view.canStartApply());
    }

    // One bad item does not stop a batch: the others move, and the replaced one is reported by
    // name with its reason.
    void anItemReplacedAfterTheScanBecomesAnIssueOfTheSheet() {
        DesktopWorld w;
        w.write("a.txt");
        w.write("b.txt");
        w.write("c.txt");
        DesktopView view(w.services());
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        // Another program replaces b.txt between the scan and the apply.
        fs::remove(w.folder / "b.txt");
        // The name is the same as at the scan, but it is another file, so a check by name alone
        // would move something the user never saw in the preview.
        w.write("b.txt", "new");
        // Called directly, without the confirmation, which only requestApply and confirmApply deal
        // with.
        QVERIFY(runOperation(view, [&] { return view.apply(); }));
        // Of three ticked files, two moved and one became an issue.
        QCOMPARE(view.notice(), QStringLiteral("已移动 2 项，有 1 项需要处理。"));
        QVERIFY(view.warning());
        QVERIFY(view.hasIssues());
        QCOMPARE(view.issues().size(), std::size_t(1));
        QCOMPARE(view.issues()[0].name, std::string("b.txt"));
        QCOMPARE(view.issues()[0].reason, std::string("源项目已移动或被替换，请重新扫描。"));
        QVERIFY(fs::exists(w.folder / "b.txt"));
        // Issues do not open their sheet by themselves; the notice comes first and the user asks
        // for the details.
        QVERIFY(!view.showIssues());
        view.openIssues();
        QVERIFY(view.showIssues());
        // The same issue as above, in the form of maps with the keys name and reason; a wrong key
        // would give an empty string here.
        const QVariantMap shown = view.issueList().at(0).toMap();
        QCOMPARE(shown.value("name").toString(), QStringLiteral("b.txt"));
        QCOMPARE(shown.value("reason").toString(),
                 QStringLiteral("源项目已移动或被替换，请重新扫描。"));
        view.closeIssues();
        QVERIFY(!view.showIssues());

        // The next operation starts with a clean notice and no issues.
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        QVERIFY(!view.hasNotice());
        QVERIFY(!view.hasIssues());
    }

    // The steps build on each other: an apply writes the batch, opening the page reads it,
    // selecting a row allows the undo, and the confirmed undo reads the history again.
    void aBatchIsUndoneFromTheHistory() {
        DesktopWorld w;
        w.write("a.txt");
        w.write("b.png");
        w.write("c.zip");
        DesktopView view(w.services());
        QAbstractItemModelTester tester(view.historyRows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        QVERIFY(runOperation(view, [&] { return view.apply(); }));
        QCOMPARE(view.notice(), QStringLiteral("已移动 3 项。"));
        QVERIFY(!view.hasHistory()); // the journal is read when its page shows

        // Changing the page is what starts the reading, so the row can be checked only after that
        // operation ends.
        QVERIFY(runOperation(view, [&] {
            view.setPage(DesktopPage::history);
            return view.busy();
        }));
        QCOMPARE(view.historyRows()->rowCount(), 1);
        QCOMPARE(cell(*view.historyRows(), 0, HistoryTableModel::stateColumn),
                 QStringLiteral("已移动 3 项"));
        QCOMPARE(cell(*view.historyRows(), 0, HistoryTableModel::rootColumn),
                 QStringLiteral("~/Desktop"));
        // A loaded history selects nothing by itself, and a request without a selection leaves no
        // pending undo behind.
        QVERIFY(!view.canUndo());
        view.requestRestore();
        QVERIFY(!view.hasPendingRestore());

        view.selectHistoryRow(0);
        QVERIFY(view.canUndo());
        view.requestRestore();
        QVERIFY(view.hasPendingRestore());
        // The count is the batch's number of items. The message says "check" because an item whose
        // old place is taken stays where it is.
        QCOMPARE(view.restoreMessage(),
                 QStringLiteral("将检查 3 个项目。若原位置已有同名文件，该项目会留在分类文件夹。"));
        QVERIFY(runOperation(view, [&] {
            view.confirmRestore();
            return view.busy();
        }));
        QVERIFY(!view.hasPendingRestore());
        QCOMPARE(view.notice(), QStringLiteral("已恢复 3 项。"));
        QVERIFY(!view.warning());
        for (const char* name : {"a.txt", "b.png", "c.zip"})
            QVERIFY2(fs::exists(w.folder / name), name);
        // The history was read again: the batch is restored and cannot be undone, even
        // though it stays selected. The preview waits for a new scan.
        QCOMPARE(cell(*view.historyRows(), 0, HistoryTableModel::stateColumn),
                 QStringLiteral("已撤销"));
        QCOMPARE(view.historySelectedRow(), 0);
        // canUndo therefore depends on the state of the selected batch, not merely on there being
        // a selection.
        QVERIFY(!view.canUndo());
        QVERIFY(!view.hasPreview());
    }

    // Holds one scan in flight and tries every other way to start work. A refused call must be
    // dropped, not stored for later, or it would run on a state the user has since changed.
    void oneOperationRunsAtATime() {
        DesktopWorld w;
        w.write("a.txt");
        DesktopView view(w.services());
        QSignalSpy finished(&view, &DesktopView::operationFinished);
        // Held before the scan starts; otherwise the scan could finish before the refusals are
        // tried.
        w.calls.hold();
        QVERIFY(view.scan());
        QVERIFY(view.busy());
        // Everything that would start another organizer call is refused meanwhile.
        QVERIFY(!view.scan());
        QVERIFY(!view.apply());
        QVERIFY(!view.loadHistory());
        // The page call gives no result to check here; a history load started or queued by it
        // would show as a second finished operation at the end.
        view.setPage(DesktopPage::history);
        view.chooseFolder(w.dir.make("Elsewhere").string());
        // The refused folder must not even appear as chosen, since the running scan still belongs
        // to the old one.
        QCOMPARE(view.folderText(), QString::fromStdString(w.folder.string()));
        view.openFolderPicker();
        QVERIFY(!view.showFolderPicker());
        QVERIFY(!view.canStartApply());
        QTest::qWait(50);
        // Proves that the hold works: the scan is still open after the event loop has run.
        QCOMPARE(finished.size(), 0);

        w.calls.release();
        QVERIFY(testsupport::waitUntil([&] { return !view.busy(); }));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(previewNames(view), QStringList({"a.txt"}));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1); // nothing queued behind it
    }

    // The lock is held for the whole test, so each operation that needs the journal meets it.
    void aJournalHeldByAnotherProcessGivesTheBusyNotice() {
        DesktopWorld w;
        w.write("a.txt");
        // A fresh world has no journal folder yet, and the lock file needs one to be created in.
        fs::create_directories(w.journal);
        testsupport::LockHolder other((w.journal / "write.lock").string());
        // Without the lock the checks below would fail for a reason that has nothing to do with
        // the view.
        QVERIFY(other.locked());
        DesktopView view(w.services());

        QVERIFY(runOperation(view, [&] {
            view.setPage(DesktopPage::history);
            return view.busy();
        }));
        // Reading the history needs the lock too, not only writing to it.
        QCOMPARE(view.notice(), busyText);
        QVERIFY(view.warning());

        // A scan takes no lock; the apply fails at once and leaves the preview as it was.
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        // The scan's success also clears the busy notice, so the one checked after the apply is
        // new.
        QVERIFY(!view.hasNotice());
        QVERIFY(runOperation(view, [&] { return view.apply(); }));
        QCOMPARE(view.notice(), busyText);
        QVERIFY(view.warning());
        // The failed apply is not followed by a new scan; the user can try again with the same
        // preview.
        QCOMPARE(previewNames(view), QStringList({"a.txt"}));
        QVERIFY(fs::exists(w.folder / "a.txt"));
    }

    // Two changes behind the view's back: the folder exchanged for another under the same path,
    // then no folder at all.
    void aFolderThatVanishesOrIsReplacedGivesItsNotice() {
        DesktopWorld w;
        w.write("a.txt");
        DesktopView view(w.services());
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        // Replaced under its path between the scan and the apply.
        fs::rename(w.folder, w.dir.path() / "Old Desktop");
        fs::create_directories(w.folder);
        w.write("a.txt");
        QVERIFY(runOperation(view, [&] { return view.apply(); }));
        QCOMPARE(view.notice(), QStringLiteral("原文件夹已变化，操作已停止。"));
        QVERIFY(view.warning());
        QVERIFY(view.hasPreview());
        // The whole apply stops before anything is made in the new folder, rather than reporting
        // each file as an issue.
        QVERIFY(!fs::exists(w.output()));

        fs::remove_all(w.folder);
        // The scan still starts as an operation; the missing folder shows only in its notice.
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        // The program's own words and the C library's message for ENOENT, in the locale
        // the view runs in (Chinese on the users' machines).
        QCOMPARE(view.notice(), QStringLiteral("打开文件夹失败：") +
                                    QString::fromStdString(desktop::errorText(ENOENT)));
        QVERIFY(view.warning());
    }

    // The picker's answer arrives through closeFolder: no value means cancelled, a path means
    // chosen.
    void theFolderPickerChoosesOrChangesNothing() {
        DesktopWorld w;
        w.write("a.txt");
        const fs::path other = w.dir.make("Other");
        w.dir.write("Other/b.txt", "b");
        DesktopView view(w.services());
        QCOMPARE(view.folderSubtitle(), QStringLiteral("~/Desktop"));
        QVERIFY(runOperation(view, [&] { return view.scan(); }));

        view.openFolderPicker();
        QVERIFY(view.showFolderPicker());
        // The picker opens at the folder now shown, so a small change needs few steps.
        QCOMPARE(w.savePanel->startFolder, w.folder.string());
        // A cancelled picker starts no scan and keeps the preview as it was.
        w.savePanel->closeFolder(std::nullopt);
        QVERIFY(!view.showFolderPicker());
        QVERIFY(!view.busy());
        QCOMPARE(previewNames(view), QStringList({"a.txt"}));

        // Chosen from the history page: back on the preview page, over the new folder.
        QVERIFY(runOperation(view, [&] {
            // The load that this page change starts has to finish first, because the picker does
            // not open while an operation runs.
            view.setPage(DesktopPage::history);
            return view.busy();
        }));
        view.openFolderPicker();
        QVERIFY(runOperation(view, [&] {
            // Choosing is enough to start the scan of the new folder; no separate scan call is
            // needed.
            w.savePanel->closeFolder(other.string());
            return view.busy();
        }));
        QCOMPARE(view.page(), DesktopPage::preview);
        QCOMPARE(view.folderSubtitle(), QStringLiteral("~/Other"));
        QCOMPARE(previewNames(view), QStringList({"b.txt"}));
    }

    // What is shown and what is moved are kept apart: the table escapes characters that could
    // break or reorder a line, while the file operations use the name's own bytes.
    void namesShowOnOneLineWithControlsEscaped() {
        DesktopWorld w;
        // 251 letters and the four of ".txt" make 255 bytes, the longest file name common Linux
        // file systems take.
        const std::string longName = std::string(251, 'n') + ".txt"; // 255 bytes
        w.write("line\nbreak.txt");
        // The three escaped bytes are the UTF-8 form of U+202E. The last escape ends by itself, as
        // the g after it is no hex digit.
        w.write("\xE2\x80\xAEgnp.exe.txt"); // U+202E turns what follows around
        w.write(longName);
        w.write("bad\xFFname.txt"); // not UTF-8: the journal could not record it
        DesktopView view(w.services());
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        QStringList shown;
        for (int row = 0; row < view.previewRows()->rowCount(); ++row)
            shown << cell(*view.previewRows(), row, PreviewTableModel::nameColumn);
        // The line break is byte 0x0a and appears as a backslash, x0a, so the name stays on one
        // line.
        QVERIFY2(shown.contains(QStringLiteral("line\\x0abreak.txt")), qPrintable(shown.join('|')));
        QVERIFY(shown.contains(QStringLiteral("\\u202egnp.exe.txt")));
        QVERIFY(shown.contains(QString::fromStdString(longName)));
        // Four files were written; the one that is not valid UTF-8 is skipped and has no row.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(view.skippedText(), QStringLiteral("1"));
        // The moves use the bytes as they are.
        QVERIFY(runOperation(view, [&] { return view.apply(); }));
        QCOMPARE(view.notice(), QStringLiteral("已移动 3 项。"));
        // On disk the name still holds a real line break, not the escaped text from the table.
        QVERIFY(fs::exists(w.output() / "文档" / "line\nbreak.txt"));
        QVERIFY(fs::exists(w.folder / "bad\xFFname.txt"));
    }

    // The request and its answer are separate steps, so a failure becomes a notice only when the
    // answer comes in.
    void revealShowsTheFocusedItemInTheFileManager() {
        DesktopWorld w;
        w.write("a.txt");
        DesktopView view(w.services());
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        QVERIFY(!view.hasFocused());
        // With nothing focused, one step down lands on the first row.
        view.moveFocus(1);
        QCOMPARE(view.focusedRow(), 0);
        view.revealFocused();
        // The full path is handed over, not just the name from the row.
        QCOMPARE(w.workspace->revealed, std::vector<std::string>{(w.folder / "a.txt").string()});
        w.workspace->answerReveals(false);
        QCOMPARE(view.notice(), QStringLiteral("无法在文件管理器中显示 a.txt。"));
        QVERIFY(view.warning());
        // A row of -1 takes the focus away, leaving nothing to reveal.
        view.focusRow(-1);
        QVERIFY(!view.hasFocused());
    }
};

// The private home is set up first and goes last, so the application and the tests run entirely
// within it. A QCoreApplication gives the event loop the operations need without any display.
// qExec returns the number of failed tests, so the process ends with 0 only when all pass.
int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    QCoreApplication app(argc, argv);
    DesktopViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopViewTest.moc"
