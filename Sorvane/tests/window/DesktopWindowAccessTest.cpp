// SPDX-License-Identifier: GPL-3.0-or-later
// The window for keyboard and screen-reader users: a folder is previewed, two rows are
// unticked, the rest moved and the batch undone from the history, with keys alone; the
// accessibility tree, read in-process as a screen reader reads it, names every row, check
// box, control and state; and the keyboard focus is drawn.

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/AccessibleWalk.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Sorvane/DesktopWindow.h"
#include "Sorvane/tests/window/DesktopWorld.h"
#include "testsupport/PrivateHome.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

using namespace kestrum::qmltest;
using sorvane::DesktopView;
using namespace sorvane::testing;

namespace {

QQuickItem* named(QmlHarness& qml, const char* objectName) {
    return findByObjectName(qml.sceneRoot(), QString::fromLatin1(objectName));
}

bool isInside(QQuickItem* item, QQuickItem* ancestor) {
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

// Tab until the focus is on the item named `objectName` or inside it.
bool tabToNamed(QmlHarness& qml, const char* objectName) {
    QQuickItem* target = named(qml, objectName);
    return target && tabTo(qml.window(), [&](QQuickItem* at) { return isInside(at, target); });
}

// Four documents and an archive, in the kind rule's preview order.
void fill(DesktopWorld& w) {
    w.write("a-notes.txt", "a", "2024-03-19 22:47");
    w.write("b-plan.txt", "b", "2024-03-18 10:00");
    w.write("c-todo.txt", "c", "2024-03-17 10:00");
    w.write("d-list.txt", "d", "2024-03-16 10:00");
    w.write("e-backup.zip", "e", "2024-03-15 10:00");
}

bool openWindow(QmlHarness& qml, DesktopView& view) {
    if (!qml.createFromUrl(sorvane::mainWindowUrl(), {990, 720}, withView(view)))
        return false;
    qml.window()->requestActivate();
    return QTest::qWaitForWindowActive(qml.window()) && qml.waitForFrame();
}

// The node that has the accessible focus.
AccessibleNode focusedNode(QmlHarness& qml) {
    const auto nodes = accessibleNodes(qml.window());
    const AccessibleNode* node = kestrum::qmltest::focusedNode(nodes);
    return node ? *node : AccessibleNode{};
}

} // namespace

class DesktopWindowAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        kestrum::setupWindowStyle();
        enableAccessibility();
    }

    void previewUntickApplyAndUndoWithKeysAlone() {
        DesktopWorld w;
        fill(w);
        DesktopView view(w.services());
        QmlHarness qml;
        QVERIFY(openWindow(qml, view));
        QQuickWindow* window = qml.window();

        // Scan from the placeholder's button.
        QVERIFY(tabToNamed(qml, "scanFolderButton"));
        QVERIFY(runOperation(view, [&] {
            QTest::keyClick(window, Qt::Key_Space);
            return true;
        }));
        QCOMPARE(view.chosenCount(), 5);

        // Into the list: Down focuses the first row, Space unticks it; two rows further
        // down, the third is unticked too. The row read is the focused one, with its state.
        QVERIFY(tabToNamed(qml, "previewTable"));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(view.focusedRow(), 0);
        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(view.chosenCount(), 3);
        QCOMPARE(view.chosen(),
                 (std::set<std::string>{"b-plan.txt", "d-list.txt", "e-backup.zip"}));
        const AccessibleNode row = focusedNode(qml);
        QCOMPARE(row.role, QAccessible::ListItem);
        QVERIFY2(row.name.startsWith(QStringLiteral("c-todo.txt，目标分类 文档，大小 ")),
                 qPrintable(row.name));
        QVERIFY2(row.name.endsWith(QStringLiteral("修改时间 2024/3/17，未选中")),
                 qPrintable(row.name));

        // 开始整理: the confirmation opens on "取消"; Tab and Space move the three.
        QVERIFY(tabToNamed(qml, "startButton"));
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("移动选中的 3 项？"); }));
        QVERIFY(QTest::qWaitFor([&] { return named(qml, "cancelButton")->hasActiveFocus(); }));
        auto nodes = accessibleNodes(qml.window());
        const AccessibleNode* dialog =
            findAccessible(nodes, QAccessible::Dialog, "移动选中的 3 项？");
        QVERIFY2(dialog, qPrintable(describe(nodes)));
        QCOMPARE(dialog->description,
                 QStringLiteral("项目将移到当前目录中的「桌面分类」。可以在整理历史中撤销。"));
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(runOperation(view, [&] {
            QTest::keyClick(window, Qt::Key_Space);
            return true;
        }));
        QVERIFY(QTest::qWaitFor([&] { return view.notice() == QStringLiteral("已移动 3 项。"); }));
        QVERIFY(std::filesystem::exists(w.output() / "文档" / "b-plan.txt"));
        // The focus is back in the new preview of what stayed.
        QVERIFY(QTest::qWaitFor(
            [&] { return isInside(window->activeFocusItem(), named(qml, "previewTable")); }));
        QCOMPARE(view.previewRows()->rowCount(), 2);
        nodes = accessibleNodes(qml.window());
        QVERIFY2(findAccessible(nodes, QAccessible::StatusBar, "已移动 3 项。"),
                 qPrintable(describe(nodes)));

        // To the history: Right on the page switch's chosen segment picks the next page.
        QVERIFY(
            tabTo(window, [&](QQuickItem* at) { return at->objectName() == "segment_整理预览"; }));
        QVERIFY(runOperation(view, [&] {
            QTest::keyClick(window, Qt::Key_Right);
            return true;
        }));
        QCOMPARE(view.pageIndex(), 1);
        QVERIFY(qml.waitForFrame());
        QVERIFY(tabToNamed(qml, "historyTable"));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(view.historySelectedRow(), 0);
        QVERIFY2(focusedNode(qml).name.endsWith(QStringLiteral("状态 已移动 3 项")),
                 qPrintable(focusedNode(qml).name));

        // Return asks to undo it; the confirmation opens on "取消" and names the count.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("撤销这次整理？"); }));
        QVERIFY(QTest::qWaitFor([&] { return named(qml, "cancelButton")->hasActiveFocus(); }));
        nodes = accessibleNodes(qml.window());
        dialog = findAccessible(nodes, QAccessible::Dialog, "撤销这次整理？");
        QVERIFY2(dialog, qPrintable(describe(nodes)));
        QCOMPARE(dialog->description,
                 QStringLiteral("将检查 3 个项目。若原位置已有同名文件，该项目会留在分类文件夹。"));
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(runOperation(view, [&] {
            QTest::keyClick(window, Qt::Key_Space);
            return true;
        }));
        QVERIFY(QTest::qWaitFor([&] { return view.notice().startsWith("已恢复 3 项"); }));
        QVERIFY(std::filesystem::exists(w.folder / "b-plan.txt"));
        QVERIFY(std::filesystem::exists(w.folder / "e-backup.zip"));
        // The undone batch can no more be undone; the focus is on its row, not on the
        // disabled button.
        QVERIFY(!named(qml, "undoButton")->isEnabled());
        QVERIFY(QTest::qWaitFor(
            [&] { return isInside(window->activeFocusItem(), named(qml, "historyTable")); }));
        nodes = accessibleNodes(qml.window());
        const AccessibleNode* undo = findAccessible(nodes, QAccessible::Button, "撤销选中批次");
        QVERIFY(undo);
        QCOMPARE(undo->description, QStringLiteral("不可用"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // Every row reads its texts; every check box is named after its row and shows its
    // state; one that cannot be ticked says so; the page switch reports its page.
    void theTreeNamesRowsAndCheckBoxes() {
        DesktopWorld w;
        fill(w);
        w.dir.write("Desktop/桌面分类/压缩包/e-backup.zip", "old");
        DesktopView view(w.services());
        QmlHarness qml;
        QVERIFY(openWindow(qml, view));
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        view.setRowChosen(view.previewRows()->rowOf("b-plan.txt"), false);
        QVERIFY(qml.waitForFrame());
        const auto nodes = accessibleNodes(qml.window());
        const QString tree = describe(nodes);

        QVERIFY2(findAccessible(nodes, QAccessible::List, "整理预览表"), qPrintable(tree));
        QStringList rows, boxes;
        for (const AccessibleNode& node : nodes) {
            if (node.role == QAccessible::ListItem)
                rows << node.name;
            if (node.role == QAccessible::CheckBox && node.name.startsWith(QStringLiteral("选中")))
                boxes << node.name + (node.state.checked ? QStringLiteral(" ✓") : QString()) +
                             (node.description.isEmpty() ? QString() : " " + node.description);
        }
        QCOMPARE(rows.size(), 5);
        QVERIFY2(rows[0].startsWith(QStringLiteral("a-notes.txt，目标分类 文档，大小 ")),
                 qPrintable(rows[0]));
        QVERIFY2(rows[0].endsWith(QStringLiteral("，修改时间 2024/3/19，已选中")),
                 qPrintable(rows[0]));
        QVERIFY2(rows[1].endsWith(QStringLiteral("未选中")), qPrintable(rows[1]));
        QVERIFY2(rows[4].startsWith(QStringLiteral(
                     "e-backup.zip，目标分类 压缩包，目标已有同名项目，将保留当前文件，")),
                 qPrintable(rows[4]));
        QCOMPARE(boxes, (QStringList{"选中 a-notes.txt ✓", "选中 b-plan.txt", "选中 c-todo.txt ✓",
                                     "选中 d-list.txt ✓", "选中 e-backup.zip 不可用"}));
        QVERIFY(findAccessible(nodes, QAccessible::PageTab, "整理预览")->state.checked);
        QVERIFY(!findAccessible(nodes, QAccessible::PageTab, "整理历史")->state.checked);
        QVERIFY(findAccessible(nodes, QAccessible::Button, "开始整理")->description.isEmpty());
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // Rows beyond the view are reached by the keys: the list scrolls to the current row,
    // which is then shown and read.
    void keysReachRowsOutOfView() {
        DesktopWorld w;
        for (int i = 0; i < 60; ++i)
            w.write(QStringLiteral("note-%1.txt").arg(i, 2, 10, QLatin1Char('0')).toStdString());
        DesktopView view(w.services());
        QmlHarness qml;
        QVERIFY(openWindow(qml, view));
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        QVERIFY(tabToNamed(qml, "previewTable"));
        QTest::keyClick(qml.window(), Qt::Key_End);
        QCOMPARE(view.focusedRow(), 59);
        QVERIFY(qml.waitForFrame());
        // The focused row lies inside the list's viewport.
        QQuickItem* list = named(qml, "tableView");
        const auto inView = [&] {
            QQuickItem* row = qml.window()->activeFocusItem();
            const QRectF box = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
            return isInside(row, list) && box.top() >= 0 && box.bottom() <= list->height() + 0.5;
        };
        QTRY_VERIFY(inView());
        QVERIFY2(focusedNode(qml).name.startsWith(QStringLiteral("note-59.txt，")),
                 qPrintable(focusedNode(qml).name));
        // A page up moves by the rows in view, less one kept for context.
        QTest::keyClick(qml.window(), Qt::Key_PageUp);
        const int page = 59 - view.focusedRow();
        QVERIFY2(page >= 5 && page < 30, qPrintable(QString::number(page)));
        QTest::keyClick(qml.window(), Qt::Key_Home);
        QCOMPARE(view.focusedRow(), 0);
        QTRY_VERIFY(inView());
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void theFocusIsDrawn_data() {
        QTest::addColumn<QString>("objectName");
        QTest::newRow("capsule button") << QStringLiteral("scanButton");
        QTest::newRow("page switch") << QStringLiteral("segment_整理历史");
        QTest::newRow("preview list") << QStringLiteral("tableView");
    }
    void theFocusIsDrawn() {
        QFETCH(QString, objectName);
        DesktopWorld w;
        fill(w);
        DesktopView view(w.services());
        QmlHarness qml;
        QVERIFY(openWindow(qml, view));
        QVERIFY(runOperation(view, [&] { return view.scan(); }));
        view.focusRow(1);
        QQuickItem* item = findByObjectName(qml.sceneRoot(), objectName);
        QVERIFY(item);
        QVERIFY(qml.focusIsDrawn(item));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }
};

KESTRUM_QML_TEST_MAIN(DesktopWindowAccessTest)

#include "DesktopWindowAccessTest.moc"
