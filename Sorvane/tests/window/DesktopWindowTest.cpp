// SPDX-License-Identifier: GPL-3.0-or-later
// The window's QML loaded offscreen over a DesktopView on real temporary folders: it
// builds without a single QML warning, shows the designed texts, and clicks reach the
// state object: choosing, applying through the confirmation, the issue sheet, the
// history page with undo. Saves screenshots of each state for people to look at.

#include "Sorvane/DesktopWindow.h"
#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Sorvane/tests/window/DesktopWorld.h"
#include "testsupport/PrivateHome.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using kestrum::qmltest::click;
using kestrum::qmltest::findByObjectName;
using kestrum::qmltest::findVisibleTexts;
using kestrum::qmltest::QmlHarness;
using kestrum::qmltest::withView;
using sorvane::DesktopView;
using namespace sorvane::testing;

namespace {

// Gives null when nothing in the scene has that object name, so a caller that goes on to use the
// item needs it to exist by then. The name is read as Latin-1, which suits the plain ASCII names
// passed here; a Chinese object name would come out garbled.
QQuickItem* named(QmlHarness& qml, const char* objectName) {
    return findByObjectName(qml.sceneRoot(), QString::fromLatin1(objectName));
}

// True only means that a click was sent. What the click sets off in the window may come later, so
// callers wait for its effect or run it inside runOperation.
bool clickText(QmlHarness& qml, const QString& text) {
    const auto items = findVisibleTexts(qml.sceneRoot(), text);
    if (items.isEmpty())
        return false;
    // A text can be visible in several places at once; the last match is the one clicked.
    click(qml.window(), items.last());
    return true;
}

// The first visible delegate of `tableName` that shows row `row`, column `column`.
QQuickItem* tableCell(QmlHarness& qml, const char* tableName, int row, int column) {
    // A table that isn't found gives null like a missing cell, so callers need just one check
    // before they click the result.
    QQuickItem* table = named(qml, tableName);
    return table ? kestrum::qmltest::tableCell(table, row, column) : nullptr;
}

// A Desktop as people have it: documents, pictures, screenshots, installers, archives.
void fillDesktop(DesktopWorld& w) {
    // The other tests count on these 14 entries: 14 are chosen after a scan, 13 once one is
    // unticked, 12 move when two have changed on disk. Adding or removing an entry means changing
    // those numbers and the texts that carry them. A size must fit an int; the largest here is
    // 210'441'933.
    const struct {
        const char* name;
        int bytes;
        const char* time;
    } files[] = {
        {"2024 年度预算（终稿）.xlsx", 48'213, "2024-03-18 16:20"},
        {"会议纪要 3月.docx", 23'118, "2024-03-11 10:05"},
        {"Screenshot 2024-03-15 at 09.12.44.png", 812'330, "2024-03-15 09:12"},
        {"屏幕截图 2024-02-28 181004.png", 402'775, "2024-02-28 18:10"},
        {"IMG_4821.JPG", 3'214'008, "2024-02-17 14:41"},
        {"family-trip.heic", 2'100'442, "2024-01-30 12:00"},
        {"invoice-0142.pdf", 96'512, "2024-03-02 08:30"},
        {"notes.txt", 1'204, "2024-03-19 22:47"},
        {"project-atlas-v2.zip", 18'442'100, "2024-03-07 19:15"},
        {"node-v20.11.0.tar.gz", 41'980'211, "2024-01-12 11:02"},
        {"LibreOffice_7.6.4_Linux_x86-64_deb.dmg", 210'441'933, "2023-12-20 09:00"},
        {"podcast-episode-12.mp3", 54'300'102, "2024-02-05 07:45"},
        {"screen-recording.mp4", 120'882'004, "2024-03-01 15:33"},
        {"todo", 412, "2024-03-20 08:00"},
    };
    for (const auto& f : files)
        w.writeSized(f.name, std::uintmax_t(f.bytes), f.time);
}

// The services of a world with the Desktop above in it.
auto filledDesktop(DesktopWorld& w) {
    // The files are written before the services are handed out, which lets a test fill the folder
    // and build its view in one expression.
    fillDesktop(w);
    return w.services();
}

// The window over `view`, after a first scan, drawn.
bool openScanned(QmlHarness& qml, DesktopView& view) {
    // The steps are chained with &&, so the scan starts only over a window that was created, and a
    // failure in any of them reaches the caller as false.
    return qml.createFromUrl(sorvane::mainWindowUrl(), {990, 720}, withView(view)) &&
           runOperation(view, [&] { return view.scan(); }) && qml.waitForFrame();
}

} // namespace

// Qt Test runs the private slots as test functions. Apart from initTestCase, each builds its own
// world, view and harness, so none relies on files or state left by another. They are declared in
// that order because locals are destroyed in reverse: the window goes first, then the view it
// shows, then the world whose services the view was given.
class DesktopWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test function, so the style is set up before any test creates a
    // window.
    void initTestCase() { kestrum::setupWindowStyle(); }

    void opensOnTheScanPlaceholderWithoutWarnings() {
        DesktopWorld w;
        DesktopView view(w.services());
        QmlHarness qml;
        QVERIFY2(qml.createFromUrl(sorvane::mainWindowUrl(), {990, 720}, withView(view)),
                 qPrintable(qml.warningText()));
        QCOMPARE(qml.window()->title(), QStringLiteral("桌面整理器"));
        QCOMPARE(qml.window()->size(), QSize(990, 720));
        QCOMPARE(qml.window()->minimumWidth(), 760);
        QVERIFY(qml.window()->minimumHeight() >= 540);
        QVERIFY(qml.waitForFrame());
        // The texts are kept as UTF-8 char pointers so that the same pointer can serve as the
        // failure message, which then names the missing text.
        for (const char* text :
             {"桌面整理器", "~/Desktop", "选择文件夹", "整理预览", "整理历史",
              "在文件管理器中查看目录", "分类规则", "包含文件夹", "扫描", "预览桌面分类",
              "先扫描查看文件去向，再确认要移动的项目。", "扫描当前文件夹"})
            QVERIFY2(qml.showsText(QString::fromUtf8(text)), text);
        QVERIFY(!named(qml, "metrics")->isVisible());
        QVERIFY(!view.busy()); // nothing is scanned until asked

        // An empty folder, scanned from the placeholder's button.
        QVERIFY(runOperation(view, [&] { return clickText(qml, "扫描当前文件夹"); }));
        QVERIFY(qml.waitForFrame());
        QVERIFY(qml.showsText("当前没有可整理的项目"));
        QVERIFY(qml.showsText("可切换文件夹，或勾选「包含文件夹」。"));
        // Unlike the choice row checked next, this label is there even when the scan found nothing
        // to move.
        QVERIFY(qml.showsText("待整理"));
        QVERIFY(!named(qml, "choiceRow")->isVisible());
        qml.saveScreenshot("sorvane-empty-folder");
        // Checked at the end so that warnings raised while the window was being used count too,
        // not just those from loading it.
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void aPreviewIsChosenAndAppliedThroughItsConfirmation() {
        DesktopWorld w;
        DesktopView view(filledDesktop(w));
        QmlHarness qml;
        QVERIFY(openScanned(qml, view));
        for (const char* text : {"待整理", "分类", "跳过", "选中", "名称", "目标分类", "大小",
                                 "修改时间", "已选 14 项", "取消全选", "开始整理", "notes.txt",
                                 "截图", "安装包", "压缩包", "2024/3/19"})
            QVERIFY2(qml.showsText(QString::fromUtf8(text)), text);
        QVERIFY(!named(qml, "revealButton")->isVisible()); // no focused row: absent
        // The row is looked up by name, since the preview's order need not be the order in which
        // the files were written.
        view.focusRow(view.previewRows()->rowOf("notes.txt"));
        QVERIFY(qml.waitForFrame());
        QVERIFY(named(qml, "revealButton")->isVisible());
        qml.saveScreenshot("sorvane-preview");

        // At the smallest size everything still fits inside the window.
        qml.window()->resize(qml.window()->minimumSize());
        // The new size has to be laid out before the item positions below are read.
        QVERIFY(qml.waitForFrame());
        for (const char* name :
             {"startButton", "chooseFolderButton", "scanButton", "skippedMetric"}) {
            QQuickItem* item = named(qml, name);
            // Turns the item's own rectangle into scene coordinates, whose origin is the window's
            // top left corner, so it can be compared with a rectangle starting at 0,0. At the
            // minimum width of 760, a button reaching x = 761 would fail, while one ending at
            // exactly 760 passes.
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(QRectF(QPointF(0, 0), QSizeF(qml.window()->size())).contains(box), name);
        }
        qml.saveScreenshot("sorvane-preview-minimum");
        qml.window()->resize(990, 720);

        // Unticking a row through its checkbox.
        QQuickItem* box = tableCell(qml, "previewTable", 0, 0);
        QVERIFY(box);
        click(qml.window(), box);
        // The scan chose all 14 rows, so one click on a ticked box leaves 13.
        QCOMPARE(view.chosenCount(), 13);
        QVERIFY(qml.waitForFrame());
        QVERIFY(qml.showsText("已选 13 项"));
        // With a row unticked, the button that offered to clear the choice now offers to choose
        // all movable rows.
        QVERIFY(qml.showsText("全选可移动项"));

        QVERIFY(clickText(qml, "开始整理"));
        // The click only asks for confirmation; nothing moves yet. The state changes at once, but
        // the dialog's text may take some frames to appear, hence the wait that follows.
        QVERIFY(view.showApply());
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("移动选中的 13 项？"); }));
        QVERIFY(qml.showsText("项目将移到当前目录中的「桌面分类」。可以在整理历史中撤销。"));
        QVERIFY(qml.showsText("取消"));
        qml.saveScreenshot("sorvane-apply-confirmation");
        // Escape cancels; asking again opens the confirmation again.
        QTest::keyClick(qml.window(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("移动选中的 13 项？"); }));
        // The view's flag must be cleared along with the dialog, otherwise state and window would
        // disagree about whether a confirmation is open.
        QVERIFY(!view.showApply());
        QVERIFY(clickText(qml, "开始整理"));
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("移动选中的 13 项？"); }));
        // This second click, on the confirmation's own button, is the one that starts the move, so
        // it is the one run as an operation.
        QVERIFY(runOperation(view, [&] { return clickText(qml, "移动选中项"); }));
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("已移动 13 项。"); }));
        QVERIFY(!qml.showsText("移动选中的 13 项？"));
        QVERIFY(!qml.showsText("查看详情"));
        // 14 files less the 13 moved leaves the row that was unticked.
        QCOMPARE(view.previewRows()->rowCount(), 1); // scanned again: what stayed
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void conflictsAndOddNamesShowAsDesigned() {
        DesktopWorld w;
        fillDesktop(w);
        // Puts a file of the same name where notes.txt would be moved, and the next line does so
        // for the picture. These two make up the skipped count of 2 checked below.
        w.dir.write("Desktop/桌面分类/文档/notes.txt", "old");
        w.dir.write("Desktop/桌面分类/图片/IMG_4821.JPG", "old");
        w.write("first line\nsecond line.txt");
        // The literal is split on purpose: a hex escape takes in as many hex digits as follow it,
        // so the "f" and "d" of the name would otherwise become part of the last escape.
        w.write("\xE2\x80\xAE"
                "fdp.exe");
        // The name comes to 238 bytes in UTF-8 (120 + 14 + 100 + 4), long enough to strain the
        // column yet below the 255 bytes that common Linux file systems allow.
        w.write(std::string(120, 'L') + "-长文件名-" + std::string(100, 'R') + ".txt");
        DesktopView view(w.services());
        QmlHarness qml;
        QVERIFY(openScanned(qml, view));
        // The line break in the name is shown as the four characters \x0a, which keeps the row on
        // one line.
        QVERIFY(qml.showsText("first line\\x0asecond line.txt"));
        QCOMPARE(view.skippedText(), QStringLiteral("2"));

        // A conflicting row's checkbox cannot be ticked.
        const int conflicting = view.previewRows()->rowOf("IMG_4821.JPG");
        QVERIFY(conflicting >= 0);
        QQuickItem* box = tableCell(qml, "previewTable", conflicting, 0);
        QVERIFY(box);
        // Searched from the cell, not from the scene root, because other rows have a check box
        // with the same object name.
        QQuickItem* checkBox = findByObjectName(box, "rowCheckBox");
        QVERIFY(checkBox && !checkBox->isEnabled());
        click(qml.window(), box);
        // The chosen set is checked as well as the disabled box, since the click lands on the cell
        // and could have reached the state another way.
        QVERIFY(!view.chosen().contains("IMG_4821.JPG"));
        QCOMPARE(tableCell(qml, "previewTable", conflicting, 2)->property("toolTip").toString(),
                 QStringLiteral("目标已有同名项目，将保留当前文件"));
        view.focusRow(conflicting);
        QVERIFY(qml.waitForFrame());
        qml.saveScreenshot("sorvane-conflicts");
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void theIssueSheetListsWhatCouldNotMove() {
        DesktopWorld w;
        DesktopView view(filledDesktop(w));
        QmlHarness qml;
        QVERIFY(openScanned(qml, view));
        // Two items change under the window between the scan and the apply.
        std::filesystem::remove(w.folder / "notes.txt");
        // Same name, but a new file with other content. The apply must notice the replacement and
        // not move it on the strength of the name; the PDF removed next covers a source that is
        // gone. Both are reported with the same text, so 12 of 14 move.
        w.write("notes.txt", "rewritten");
        std::filesystem::remove(w.folder / "invoice-0142.pdf");
        QVERIFY(runOperation(view, [&] { return view.apply(); }));
        QVERIFY(qml.waitForFrame());
        QVERIFY(qml.showsText("已移动 12 项，有 2 项需要处理。"));
        QVERIFY(clickText(qml, "查看详情"));
        QVERIFY(view.showIssues());
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("未移动的项目"); }));
        QVERIFY(qml.showsText("invoice-0142.pdf"));
        QCOMPARE(findVisibleTexts(qml.sceneRoot(), "源项目已移动或被替换，请重新扫描。").size(), 2);
        qml.saveScreenshot("sorvane-issues");
        QTest::keyClick(qml.window(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("未移动的项目"); }));
        QVERIFY(!view.showIssues());
        // Opened a second time to cover the other way out: Escape closed it before, the button
        // closes it now.
        QVERIFY(clickText(qml, "查看详情"));
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("未移动的项目"); }));
        QVERIFY(clickText(qml, "完成"));
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("未移动的项目"); }));
        QVERIFY(!view.showIssues());
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void aRunningOperationShowsItsSpinnerAndHoldsTheControls() {
        DesktopWorld w;
        DesktopView view(filledDesktop(w));
        QmlHarness qml;
        QVERIFY(openScanned(qml, view));
        QVERIFY(!named(qml, "scanIndicator")->isVisible());

        // Must come before the click. Otherwise the scan could finish before the busy state below
        // is looked at.
        w.calls.hold();
        QVERIFY(clickText(qml, "扫描"));
        QVERIFY(view.busy());
        QVERIFY(qml.waitForFrame());
        QVERIFY(named(qml, "scanIndicator")->isVisible());
        for (const char* name :
             {"controls", "chooseFolderButton", "pagePicker", "toggleAllButton", "startButton"})
            QVERIFY2(!named(qml, name)->isEnabled(), name);
        QQuickItem* box = tableCell(qml, "previewTable", 0, 0);
        QVERIFY(box && !findByObjectName(box, "rowCheckBox")->isEnabled());
        // Ctrl+R and a second click start nothing more.
        QSignalSpy finished(&view, &DesktopView::operationFinished);
        QTest::keyClick(qml.window(), Qt::Key_R, Qt::ControlModifier);
        // Released only after the shortcut was pressed, so the key arrives while the view is still
        // busy.
        w.calls.release();
        QVERIFY(finished.wait(10'000));
        QVERIFY(qml.waitForFrame());
        QVERIFY(!named(qml, "scanIndicator")->isVisible());
        QVERIFY(named(qml, "startButton")->isEnabled());
        // Leaves the event loop time to deliver the end of a second scan, had the shortcut started
        // one; without it the count of 1 could be read too early.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void aBatchIsUndoneFromTheHistoryPage() {
        DesktopWorld w;
        DesktopView view(filledDesktop(w));
        QmlHarness qml;
        QVERIFY(openScanned(qml, view));
        QVERIFY(runOperation(view, [&] { return view.apply(); }));
        // Moves the world's clock on, so that the two batches are five minutes apart in the
        // history.
        w.time.advance(std::chrono::minutes(5));
        w.write("later.txt");
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        QVERIFY(runOperation(view, [&] { return view.apply(); }));

        // Switching to the history page starts an operation of its own, so the click is run as
        // one.
        QVERIFY(runOperation(view, [&] { return clickText(qml, "整理历史"); }));
        QVERIFY(qml.waitForFrame());
        for (const char* text : {"时间", "原文件夹", "状态", "已移动 14 项", "已移动 1 项",
                                 "刷新历史", "撤销选中批次"})
            QVERIFY2(qml.showsText(QString::fromUtf8(text)), text);
        QVERIFY(!named(qml, "undoButton")->isEnabled());
        // The newest batch comes first: row 0 is the single later.txt, row 1 the batch of 14.
        QQuickItem* older = tableCell(qml, "historyTable", 1, 1);
        QVERIFY(older);
        click(qml.window(), older);
        QCOMPARE(view.historySelectedRow(), 1);
        QVERIFY(named(qml, "undoButton")->isEnabled());
        QVERIFY(qml.waitForFrame());
        qml.saveScreenshot("sorvane-history");

        QVERIFY(clickText(qml, "撤销选中批次"));
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("撤销这次整理？"); }));
        QVERIFY(qml.showsText("将检查 14 个项目。若原位置已有同名文件，该项目会留在分类文件夹。"));
        qml.saveScreenshot("sorvane-undo-confirmation");
        QVERIFY(runOperation(view, [&] { return clickText(qml, "移回原位置"); }));
        // The later batch's file keeps the documents folder the older one made.
        QVERIFY(QTest::qWaitFor(
            [&] { return qml.showsText("已恢复 14 项。「桌面分类/文档」仍有内容，已保留。"); }));
        QVERIFY(qml.showsText("已撤销"));
        // The batch just undone cannot be undone twice, so the button is disabled again.
        QVERIFY(!named(qml, "undoButton")->isEnabled());
        QVERIFY(std::filesystem::exists(w.folder / "notes.txt"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }
};

// The .moc file is included after this because the Q_OBJECT class is defined in a .cpp file, and
// the code moc generates for it needs to see that definition.
KESTRUM_QML_TEST_MAIN(DesktopWindowTest)

#include "DesktopWindowTest.moc"
