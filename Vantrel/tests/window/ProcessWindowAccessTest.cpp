// SPDX-License-Identifier: GPL-3.0-or-later
// The window for keyboard and screen-reader users: a process is chosen and ended with
// keys alone, through a confirmation that opens on "取消"; the accessibility tree, read
// in-process as a screen reader reads it, names every row, control and state; and the
// keyboard focus is drawn.

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/AccessibleWalk.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Vantrel/ProcessWindow.h"
#include "Vantrel/tests/window/WindowFixture.h"
#include "testsupport/PrivateHome.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

using namespace kestrum::qmltest;
using processcore::testing::FakeProcessSource;
using vantrel::ProcessView;
using namespace vantrel::testing;

namespace {

QQuickItem* named(QmlHarness& qml, const char* objectName) {
    return findByObjectName(qml.sceneRoot(), QString::fromLatin1(objectName));
}

// A shell, the monitor it started (both protected: the monitor's own ancestry) and
// three workers of the user, which may be ended; ending one removes it.
void populate(FakeProcessSource& processes) {
    processes.add(FakeProcessSource::process(400, 1, "/usr/local/bin/fish"));
    processes.add(FakeProcessSource::process(500, 400, "/opt/vantrel/vantrel"));
    processes.add(FakeProcessSource::process(42, 400, "/usr/local/bin/worker"));
    processes.add(FakeProcessSource::process(43, 400, "/usr/local/bin/indexer"));
    processes.add(FakeProcessSource::process(44, 400, "/usr/local/bin/mailer"));
    processes.setOnSignal(
        [](FakeProcessSource& s, std::int32_t pid, platform::ProcessSignal) { s.remove(pid); });
}

bool openWindow(QmlHarness& qml, ProcessView& view) {
    if (!qml.createFromUrl(vantrel::mainWindowUrl(), {1060, 740}, withView(view)))
        return false;
    qml.window()->requestActivate();
    return QTest::qWaitForWindowActive(qml.window()) && refreshNow(view) && qml.waitForFrame();
}

bool isInside(QQuickItem* item, QQuickItem* ancestor) {
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

} // namespace

class ProcessWindowAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        kestrum::setupWindowStyle();
        enableAccessibility();
    }

    void aProcessIsEndedWithKeysAlone() {
        Fixture f;
        populate(*f.processes);
        ProcessView view(f.services(/*realSampler=*/true));
        view.setSortOrder({{vantrel::SortColumn::pid, true}});
        QmlHarness qml;
        QVERIFY(openWindow(qml, view));
        QCOMPARE(view.rows()->rowCount(), 5);
        QQuickItem* list = named(qml, "tableView");
        QQuickItem* endButton = named(qml, "endButton");

        // Tab reaches the list, and on the way passes only shown, enabled controls.
        QVERIFY(tabTo(qml.window(), [&](QQuickItem* at) { return isInside(at, list); }));
        // Down starts at the first row (worker, 42); End and Home go to the ends; the
        // focus inside the list is the selected row's.
        QTest::keyClick(qml.window(), Qt::Key_Down);
        QCOMPARE(view.selectedRow(), 0);
        QTest::keyClick(qml.window(), Qt::Key_End);
        QCOMPARE(view.selectedRow(), 4);
        QTest::keyClick(qml.window(), Qt::Key_Home);
        QTest::keyClick(qml.window(), Qt::Key_Down);
        QCOMPARE(view.rows()->rowAt(view.selectedRow()).pid(), 43);
        const auto focusedRow = [&] {
            const auto nodes = accessibleNodes(qml.window());
            const AccessibleNode* node = focusedNode(nodes);
            return node ? *node : AccessibleNode{};
        };
        QCOMPARE(focusedRow().role, QAccessible::ListItem);
        QVERIFY2(focusedRow().name.startsWith(QStringLiteral("indexer，CPU")),
                 qPrintable(focusedRow().name));
        QVERIFY(focusedRow().state.selected);

        // On to 结束任务; the confirmation names the process and opens on "取消".
        QVERIFY(tabTo(qml.window(), [&](QQuickItem* at) { return at == endButton; }));
        QTest::keyClick(qml.window(), Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("确认结束进程？"); }));
        QQuickItem* cancel = named(qml, "cancelButton");
        QVERIFY(QTest::qWaitFor([&] { return cancel->hasActiveFocus(); }));
        const auto nodes = accessibleNodes(qml.window());
        const AccessibleNode* dialog = findAccessible(nodes, QAccessible::Dialog, "确认结束进程？");
        QVERIFY2(dialog, qPrintable(describe(nodes)));
        QCOMPARE(dialog->description, QStringLiteral("indexer（PID 43）将收到退出请求。"));

        // Space there cancels: nothing is sent, and the focus is back in the list.
        QTest::keyClick(qml.window(), Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("确认结束进程？"); }));
        QVERIFY(!view.hasTermination());
        QVERIFY(f.processes->signals().empty());
        QVERIFY(QTest::qWaitFor([&] { return isInside(qml.window()->activeFocusItem(), list); }));

        // Shift+F10 opens the row's menu; its first entry asks to end the process, and
        // the confirmation again opens on "取消"; Tab and Space confirm.
        QTest::keyClick(qml.window(), Qt::Key_F10, Qt::ShiftModifier);
        QQuickItem* menuEnd = named(qml, "menuEnd");
        QVERIFY(QTest::qWaitFor([&] { return menuEnd && menuEnd->isVisible(); }));
        QTest::keyClick(qml.window(), Qt::Key_Down);
        QVERIFY(menuEnd->hasActiveFocus());
        QTest::keyClick(qml.window(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("确认结束进程？"); }));
        QVERIFY(QTest::qWaitFor([&] { return cancel->hasActiveFocus(); }));
        QTest::keyClick(qml.window(), Qt::Key_Tab);
        QVERIFY(named(qml, "actionButton")->hasActiveFocus());
        testsupport::SignalWaiter applied(&view, &ProcessView::sampleChanged);
        QTest::keyClick(qml.window(), Qt::Key_Space);
        QVERIFY(applied.waitFor(1));
        QVERIFY(testsupport::waitUntil([&] { return !view.ending(); }));
        QCOMPARE(f.processes->signals(), (std::vector<FakeProcessSource::SentSignal>{
                                             {43, 1043, platform::ProcessSignal::terminate}}));
        QCOMPARE(view.notice(), QStringLiteral("indexer 已退出。"));

        // The process is gone and 结束任务 with it; the focus is in the list, not on the
        // disabled button, and the outcome is announced.
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("确认结束进程？"); }));
        QVERIFY(!endButton->isEnabled());
        QVERIFY(isInside(qml.window()->activeFocusItem(), list));
        QVERIFY(qml.waitForFrame());
        const auto after = accessibleNodes(qml.window());
        QVERIFY2(findAccessible(after, QAccessible::StatusBar, "indexer 已退出。"),
                 qPrintable(describe(after)));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // What a screen reader finds: every row with its texts, the columns with the sort,
    // the scope switch with its choice, the buttons with their state.
    void theTreeNamesRowsControlsAndStates() {
        Fixture f;
        f.sampler->push(snapshot(
            {row({.pid = 2877,
                  .name = "syncthing",
                  .path = "/home/ada/.local/bin/syncthing",
                  .cpu = 1.5,
                  .memory = 74ll << 20}),
             row({.pid = 3811, .name = "cupsd-helper", .path = "", .cpu = -1, .canEnd = false}),
             row({.pid = 1843, .name = "Firefox", .foreground = true})}));
        ProcessView view(f.services());
        QmlHarness qml;
        QVERIFY(openWindow(qml, view));
        auto nodes = accessibleNodes(qml.window());
        const QString tree = describe(nodes);
        const QString rows = describe(nodes, QAccessible::ListItem);

        QVERIFY2(findAccessible(nodes, QAccessible::List, "进程列表"), qPrintable(tree));
        QVERIFY2(findAccessible(nodes, QAccessible::ListItem,
                                "syncthing，CPU 1.5%，内存 74.0 MB，PID 2877，路径 "
                                "~/.local/bin/syncthing"),
                 qPrintable(rows));
        QVERIFY2(findAccessible(nodes, QAccessible::ListItem,
                                "cupsd-helper，CPU —，内存 1.0 MB，PID 3811，路径 —"),
                 qPrintable(rows));
        QVERIFY(findAccessible(nodes, QAccessible::Cell, "~/.local/bin/syncthing"));
        // By CPU, descending: said on the CPU column only.
        const AccessibleNode* cpu = findAccessible(nodes, QAccessible::ColumnHeader, "CPU");
        QVERIFY(cpu);
        QCOMPARE(cpu->description, QStringLiteral("按此列降序排列"));
        QVERIFY(findAccessible(nodes, QAccessible::ColumnHeader, "PID")->description.isEmpty());
        // The scope switch: 后台 is checked from the start, the others not.
        QVERIFY(findAccessible(nodes, QAccessible::PageTabList, "进程范围"));
        QVERIFY(findAccessible(nodes, QAccessible::PageTab, "后台")->state.checked);
        QVERIFY(!findAccessible(nodes, QAccessible::PageTab, "全部")->state.checked);
        // Nothing selected: the end buttons say they are unavailable.
        const AccessibleNode* end = findAccessible(nodes, QAccessible::Button, "结束任务");
        QVERIFY(end);
        QCOMPARE(end->description, QStringLiteral("不可用"));
        QCOMPARE(findAccessible(nodes, QAccessible::Button, "强制结束")->description,
                 QStringLiteral("不可用"));
        QVERIFY(findAccessible(nodes, QAccessible::Button, "立即刷新"));
        QVERIFY(findAccessible(nodes, QAccessible::EditableText, "搜索名称、PID 或路径"));

        // Sorting by PID from the keyboard moves the description with it.
        QQuickItem* pidHeader = named(qml, "header_PID");
        pidHeader->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(qml.window(), Qt::Key_Space);
        QCOMPARE(view.sortColumn(), int(vantrel::SortColumn::pid));
        nodes = accessibleNodes(qml.window());
        QVERIFY(!findAccessible(nodes, QAccessible::ColumnHeader, "PID")->description.isEmpty());
        QVERIFY(findAccessible(nodes, QAccessible::ColumnHeader, "CPU")->description.isEmpty());

        // A selected process that may be ended: the buttons are available.
        for (int r = 0; r < view.rows()->rowCount(); ++r)
            if (view.rows()->rowAt(r).pid() == 2877)
                view.selectRow(r);
        QVERIFY(view.canEnd());
        nodes = accessibleNodes(qml.window());
        QVERIFY(findAccessible(nodes, QAccessible::Button, "结束任务")->description.isEmpty());
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // The control with the keyboard focus is drawn differently from itself without it:
    // a column title, a capsule button and the process list.
    void theFocusIsDrawn_data() {
        QTest::addColumn<QString>("objectName");
        QTest::newRow("column title") << QStringLiteral("header_CPU");
        QTest::newRow("capsule button") << QStringLiteral("endButton");
        QTest::newRow("process list") << QStringLiteral("tableView");
    }
    void theFocusIsDrawn() {
        QFETCH(QString, objectName);
        Fixture f;
        f.sampler->push(snapshot({row({.pid = 2877, .name = "syncthing"})}));
        ProcessView view(f.services());
        QmlHarness qml;
        QVERIFY(openWindow(qml, view));
        view.selectRow(0);
        QQuickItem* item = findByObjectName(qml.sceneRoot(), objectName);
        QVERIFY(item);
        QVERIFY(qml.focusIsDrawn(item));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }
};

KESTRUM_QML_TEST_MAIN(ProcessWindowAccessTest)

#include "ProcessWindowAccessTest.moc"
