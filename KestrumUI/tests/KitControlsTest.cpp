// SPDX-License-Identifier: GPL-3.0-or-later
// The kit's controls loaded offscreen: text sizes that follow the system font, the capsule
// button's sizes, its prominent fill and its press spring measured frame by frame against
// the designed curve, and the confirmation dialog's answers; for keyboard and
// screen-reader users, the confirmation as a named dialog that always opens on "取消", the
// segments' checked state, the outcomes' roles and the keys of a keyboard list.

#include "KestrumUI/Accessibility.h"
#include "KestrumUI/UtilityText.h"
#include "KestrumUI/tests/AccessibleWalk.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "testsupport/PrivateHome.h"

#include <QAnimationDriver>
#include <QGuiApplication>
#include <QTest>

#include <cmath>

using kestrum::qmltest::AccessibleNode;
using kestrum::qmltest::accessibleNodes;
using kestrum::qmltest::click;
using kestrum::qmltest::describe;
using kestrum::qmltest::enableAccessibility;
using kestrum::qmltest::findAccessible;
using kestrum::qmltest::findByObjectName;
using kestrum::qmltest::QmlHarness;

namespace {

// Loads small QML documents in a harness and checks the kit's controls by their properties, by
// simulated input and by their accessibility nodes. Each test builds its own QmlHarness, so
// nothing on the QML side carries over from one to the next, and most end by requiring that no QML
// warnings were raised. The spring test replaces Qt's animation clock with SteppedAnimationDriver
// and compares the button with designedSpring. The list key tests need no window: they call
// ListKeys directly with rows of data.
QByteArray document(const QByteArray& body) {
    return "import QtQuick\nimport QtQuick.Controls\nimport KestrumUI\n" + body;
}

// Qt Quick's animations advanced by the test, not by the clock: each step() moves them by
// exactly the given time, however busy the machine is.
class SteppedAnimationDriver : public QAnimationDriver {
public:
    // The time is moved on before advance(), because advance() makes the running animations read
    // elapsed().
    void step(qint64 ms) {
        elapsed_ += ms;
        advance();
    }
    qint64 elapsed() const override { return elapsed_; }

protected:
    // A newly started driver counts from zero again, so time stepped through in an earlier run
    // does not add to the next one.
    void start() override {
        elapsed_ = 0;
        QAnimationDriver::start();
    }

private:
    qint64 elapsed_ = 0;
};

// The designed press spring, written out independently of the kit: a damped oscillator with
// response 0.22 s (its undamped period) and damping fraction 0.78, released from rest.
double designedSpring(double seconds) {
    const double pi = std::acos(-1.0);
    const double omega = 2 * pi / 0.22;
    const double zeta = 0.78;
    // This form holds for a damping fraction below 1; at 1 the root is zero and the division below
    // would fail.
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    // Rises from 0 towards 1: about 0.475 at 50 ms, 0.892 at 100 ms and 1.017 at 200 ms, a slight
    // overshoot before it settles.
    return 1 -
           std::exp(-zeta * omega * seconds) *
               (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

} // namespace

class KitControlsTest : public QObject {
    Q_OBJECT

private slots:
    void textSizesFollowTheSystemFont() {
        QmlHarness qml;
        QObject* root =
            qml.create(document("Item { property var sizes: [UtilityStyle.bodySize, "
                                "UtilityStyle.fontSize(26), UtilityStyle.captionSize] }"));
        QVERIFY2(root, qPrintable(qml.warningText()));
        const QVariantList sizes = root->property("sizes").toList();
        const double system = kestrum::UtilityText::systemFontPixelSize();
        // The design's body text is the system's; the other sizes keep their proportion.
        QCOMPARE(sizes[0].toDouble(), system);
        // The design's body size is 13, so 26 is twice the system size. With a system font of 15
        // pixels the three sizes are 15, 30 and 12, the last rounded from 11.54.
        QCOMPARE(sizes[1].toDouble(), double(std::lround(2 * system)));
        QCOMPARE(sizes[2].toDouble(), double(std::lround(system * 10 / 13)));
    }

    // designSize is given for a 13 pixel body font and is scaled before the comparison; the
    // paddings are in pixels and compared as they stand.
    void buttonSizesFollowCompactAndProminent_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("prominent");
        QTest::addColumn<double>("designSize");
        QTest::addColumn<double>("hPadding");
        QTest::addColumn<double>("vPadding");
        QTest::addColumn<bool>("whiteLabel");
        QTest::newRow("compact prominent") << true << true << 11.5 << 11.0 << 5.5 << true;
        QTest::newRow("regular plain") << false << false << 12.5 << 14.0 << 7.5 << false;
    }

    void buttonSizesFollowCompactAndProminent() {
        QFETCH(bool, compact);
        QFETCH(bool, prominent);
        QFETCH(double, designSize);
        QFETCH(double, hPadding);
        QFETCH(double, vPadding);
        QFETCH(bool, whiteLabel);
        QmlHarness qml;
        QObject* root = qml.create(document(QStringLiteral("Item { GlassButton { objectName: "
                                                           "\"b\"; text: \"导出\"; symbol: "
                                                           "\"square.and.arrow.up\"; compact: "
                                                           "%1; prominent: %2 } }")
                                                .arg(compact ? "true" : "false")
                                                .arg(prominent ? "true" : "false")
                                                .toUtf8()));
        QVERIFY2(root, qPrintable(qml.warningText()));
        QQuickItem* button = findByObjectName(qml.rootItem(), "b");
        const double scale = kestrum::UtilityText::systemFontPixelSize() / 13;
        // lround takes halves away from zero: at a system size of 13 the scale is 1, and the
        // design sizes 11.5 and 12.5 become 12 and 13.
        QCOMPARE(button->property("labelSize").toDouble(), double(std::lround(designSize * scale)));
        QCOMPARE(button->property("leftPadding").toDouble(), hPadding);
        QCOMPARE(button->property("topPadding").toDouble(), vPadding);
        const QColor ink = button->property("labelColor").value<QColor>();
        if (whiteLabel)
            QCOMPARE(ink, QColor(Qt::white));
        else
            QVERIFY(ink.alphaF() < 1.0); // the primary text colour, not white
        // The fill is looked up in both rows, so a plain button must have the item too, hidden.
        QCOMPARE(findByObjectName(button, "prominentFill")->isVisible(), prominent);
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // The fill's gradient line puts the tint exactly on the top-leading corner and the tint
    // at 80 % exactly on the bottom-trailing one, its bands parallel to the other diagonal.
    void prominentFillRunsCornerToCorner() {
        QmlHarness qml;
        QObject* root =
            qml.create(document("Item { GlassButton { objectName: \"b\"; text: "
                                "\"系统通知管理\"; prominent: true; tint: \"#9e73fa\" } }"));
        QVERIFY2(root, qPrintable(qml.warningText()));
        QQuickItem* fill = findByObjectName(qml.rootItem(), "prominentFill");
        QVERIFY(fill);
        QCOMPARE(fill->property("startColor").value<QColor>(), QColor("#9e73fa"));
        const QColor end = fill->property("endColor").value<QColor>();
        // rgb() leaves the alpha out, so this compares the colour channels alone; the opacity is
        // checked next, rounded to a whole percent.
        QCOMPARE(end.rgb(), QColor("#9e73fa").rgb());
        QCOMPARE(qRound(end.alphaF() * 100), 80);
        const double w = fill->width();
        const double h = fill->height();
        // The button must not be square: in a square, a plain line from corner to corner would
        // also give the other two corners equal positions. At 100 by 30 such a line puts them at
        // about 0.92 and 0.08, which the last check rejects.
        QVERIFY(w > h && h > 0);
        const QPointF from(fill->property("x1").toDouble(), fill->property("y1").toDouble());
        const QPointF to(fill->property("x2").toDouble(), fill->property("y2").toDouble());
        const QPointF line = to - from;
        // Where a point falls along the gradient, 0 at its start and 1 at its end.
        const auto position = [&](QPointF p) {
            const QPointF d = p - from;
            // The projection of the point onto the gradient line, divided by the line's squared
            // length, so the result does not depend on the button's size.
            return (d.x() * line.x() + d.y() * line.y()) /
                   (line.x() * line.x() + line.y() * line.y());
        };
        QCOMPARE(position({0, 0}), 0.0);
        QVERIFY(std::abs(position({w, h}) - 1) < 1e-9);
        // Equal positions mean that the other diagonal lies within one colour band, halfway along.
        // At 100 by 30, a line starting at the origin has to end near (16.5, 55.0) for this, not
        // at the corner itself.
        QVERIFY(std::abs(position({w, 0}) - position({0, h})) < 1e-9);
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // Pressing moves scale and opacity along the designed spring, and releasing moves them
    // back along the same curve; sampled at 50, 100 and 200 ms of animation time.
    void pressFollowsTheDesignedSpring() {
        SteppedAnimationDriver driver;
        // Installed before the QML is loaded, so the button's animations take their time from this
        // driver from the start. Being declared before the harness, the driver is also destroyed
        // after it.
        driver.install();
        QmlHarness qml;
        QObject* root = qml.create(document("Item { GlassButton { objectName: \"b\"; x: 40; y: 40; "
                                            "text: \"刷新\"; symbol: \"arrow.clockwise\" } }"),
                                   {300, 200});
        QVERIFY2(root, qPrintable(qml.warningText()));
        QQuickItem* button = findByObjectName(qml.rootItem(), "b");
        QCOMPARE(button->scale(), 1.0);
        // Taken in scene coordinates while the button is at rest, and used for both the press and
        // the release.
        const QPoint centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();

        // The press amount the button shows: 0 released, 1 pressed, from scale and opacity.
        const auto fromScale = [&] { return (1 - button->scale()) / (1 - 0.965); };
        // Both conversions undo the button's own range, so the two properties can be held against
        // one curve: a scale of 0.9825 and an opacity of 0.95 are each a press amount of 0.5.
        const auto fromOpacity = [&] { return (1 - button->opacity()) / (1 - 0.9); };
        // Runs one whole movement, down or back up, and has to start from a settled button. A
        // failing check inside ends this lambda and marks the test as failed; it does not return
        // from the test itself.
        const auto sample = [&](bool pressing) {
            qint64 at = 0;
            for (const qint64 ms : {50, 100, 200}) {
                // The driver adds up its steps, so it is given the difference to the last sample:
                // 50, 50 and 100 ms.
                driver.step(ms - at);
                at = ms;
                const double designed = designedSpring(ms / 1000.0);
                // The release is the same curve mirrored: at 100 ms a press has reached about
                // 0.892 and a release is down to about 0.108.
                const double expected = pressing ? designed : 1 - designed;
                const QByteArray where = QByteArray::number(ms) + " ms";
                // The tolerance is 5 % of the full travel, which is 0.00175 in scale and 0.005 in
                // opacity.
                QVERIFY2(std::abs(fromScale() - expected) <= 0.05, where.constData());
                QVERIFY2(std::abs(fromOpacity() - expected) <= 0.05, where.constData());
            }
            // Settled: exactly at the target.
            driver.step(400);
            // This is 600 ms into the movement, where the formula still leaves about two
            // millionths of the travel. QCOMPARE does not accept that much, so the animation must
            // have ended on its target value.
            QCOMPARE(button->scale(), pressing ? 0.965 : 1.0);
            QCOMPARE(button->opacity(), pressing ? 0.9 : 1.0);
        };

        QTest::mousePress(qml.window(), Qt::LeftButton, {}, centre);
        QVERIFY(button->property("down").toBool());
        QCoreApplication::processEvents(); // the animation timer starts
        sample(true);
        QTest::mouseRelease(qml.window(), Qt::LeftButton, {}, centre);
        // The release's animation needs a turn of the event loop as well before the first step can
        // move it.
        QCoreApplication::processEvents();
        sample(false);
        // Gives the animations back to Qt's own driver, so the tests that follow run by the clock
        // again.
        driver.uninstall();
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // One dialog is asked three times and answered by a click on the action, by Escape and by
    // Space on the cancel button. The two counters are read after each round and go 1/0, 1/1 and
    // 1/2, so an answer that raised both signals, or one signal twice, would show.
    void confirmDialogAnswersOnce() {
        QmlHarness qml;
        // `shown` is bound to `asking`, and both handlers set it to false; setting it to true from
        // the test is what opens the dialog again.
        QObject* root = qml.create(document(R"(
ApplicationWindow {
    width: 600; height: 400; visible: true
    property bool asking: true
    property int accepts: 0
    property int dismissals: 0
    ConfirmDialog {
        anchors.centerIn: parent
        shown: asking
        title: "确认结束进程？"
        message: "A（PID 123）将立即终止，可能丢失未保存的数据。"
        actionText: "强制结束"
        destructive: true
        onAccepted: { accepts += 1; asking = false }
        onDismissed: { dismissals += 1; asking = false }
    }
})"));
        QVERIFY2(root, qPrintable(qml.warningText()));
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("确认结束进程？"); }));
        // Looked up once and used in all three rounds, so the button must outlive the closing of
        // the dialog.
        QQuickItem* cancel = findByObjectName(qml.sceneRoot(), "cancelButton");
        QVERIFY(QTest::qWaitFor([&] { return cancel->hasActiveFocus(); }));
        click(qml.window(), findByObjectName(qml.sceneRoot(), "actionButton"));
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("确认结束进程？"); }));
        QCOMPARE(root->property("accepts").toInt(), 1);
        // Closing after an accept must not count as a dismissal as well.
        QCOMPARE(root->property("dismissals").toInt(), 0);

        // Escape cancels, even with the focus moved to the action.
        root->setProperty("asking", true);
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("确认结束进程？"); }));
        QVERIFY(QTest::qWaitFor([&] { return cancel->hasActiveFocus(); }));
        QTest::keyClick(qml.window(), Qt::Key_Tab);
        // One Tab from the cancel button has to land on the action; otherwise the Escape below
        // would not test what it is meant to.
        QVERIFY(findByObjectName(qml.sceneRoot(), "actionButton")->hasActiveFocus());
        QTest::keyClick(qml.window(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("确认结束进程？"); }));
        QCOMPARE(root->property("accepts").toInt(), 1);
        QCOMPARE(root->property("dismissals").toInt(), 1);

        // Opened again, it is on "取消" again, not on the action it closed on; it is a
        // dialog named by its title that reads its message.
        root->setProperty("asking", true);
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("确认结束进程？"); }));
        QVERIFY(QTest::qWaitFor([&] { return cancel->hasActiveFocus(); }));
        // Space goes to whatever has the focus. Had the dialog reopened on the action button,
        // accepts would become 2 here.
        QTest::keyClick(qml.window(), Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return !qml.showsText("确认结束进程？"); }));
        QCOMPARE(root->property("accepts").toInt(), 1);
        QCOMPARE(root->property("dismissals").toInt(), 2);
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void confirmDialogIsANamedDialog() {
        enableAccessibility();
        QmlHarness qml;
        QVERIFY(qml.create(document(R"(
ApplicationWindow {
    width: 600; height: 400; visible: true
    ConfirmDialog {
        shown: true
        title: "确定清空本地通知归档？"
        message: "将删除 12 条通知。"
        actionText: "清空"
    }
})")));
        QVERIFY(QTest::qWaitFor([&] { return qml.showsText("确定清空本地通知归档？"); }));
        // Kept in a variable because the nodes found below are pointers into this list.
        const auto nodes = accessibleNodes(qml.window());
        const AccessibleNode* dialog =
            findAccessible(nodes, QAccessible::Dialog, QStringLiteral("确定清空本地通知归档？"));
        QVERIFY2(dialog, qPrintable(describe(nodes)));
        QCOMPARE(dialog->description, QStringLiteral("将删除 12 条通知。"));
        const AccessibleNode* cancel = findAccessible(nodes, QAccessible::Button, "取消");
        // The focus is read from the accessibility state here, where the test above asks the item
        // itself.
        QVERIFY2(cancel && cancel->state.focused, qPrintable(describe(nodes)));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // A segment is a page tab, checked when chosen from the start; Space on the chosen one
    // keeps it chosen and checked; Right picks the next; a disabled switch says so.
    void segmentsReportTheirChoice() {
        enableAccessibility();
        QmlHarness qml;
        // The choice lives in the root item: the picker reads `current` through a binding and
        // reports a pick through `picked`, whose handler writes it back.
        QObject* root = qml.create(document(R"(
Item {
    property int current: 1
    property bool on: true
    SegmentedPicker {
        objectName: "picker"
        labels: ["应用", "后台", "全部"]
        current: parent.current
        enabled: parent.on
        onPicked: index => parent.current = index
    }
})"));
        QVERIFY2(root, qPrintable(qml.warningText()));
        // Reads the tree afresh on each call, since the nodes are snapshots. It collects the names
        // of all checked tabs, so two checked at once fail the comparison with a single name.
        const auto checked = [&] {
            QStringList names;
            for (const AccessibleNode& node : accessibleNodes(qml.window()))
                if (node.role == QAccessible::PageTab && node.state.checkable && node.state.checked)
                    names << node.name;
            return names;
        };
        QCOMPARE(checked(), QStringList{QStringLiteral("后台")});

        findByObjectName(qml.rootItem(), "segment_后台")->forceActiveFocus(Qt::TabFocusReason);
        // An ordinary checkable button would uncheck itself on Space, so both the choice and the
        // reported state are compared again.
        QTest::keyClick(qml.window(), Qt::Key_Space);
        QCOMPARE(root->property("current").toInt(), 1);
        QCOMPARE(checked(), QStringList{QStringLiteral("后台")});

        QTest::keyClick(qml.window(), Qt::Key_Right);
        QCOMPARE(root->property("current").toInt(), 2);
        QCOMPARE(checked(), QStringList{QStringLiteral("全部")});
        // The focus has to move along with the choice, or a further arrow key would start from the
        // old segment.
        QVERIFY(findByObjectName(qml.rootItem(), "segment_全部")->hasActiveFocus());

        // The caller refusing a pick leaves the chosen segment checked.
        click(qml.window(), findByObjectName(qml.rootItem(), "segment_应用"));
        QCOMPARE(root->property("current").toInt(), 0);
        // The pick is first accepted by the handler and then taken back from outside. The check
        // mark must follow, which fails if the click has replaced the segment's binding with a
        // fixed value.
        root->setProperty("current", 2);
        QCOMPARE(checked(), QStringList{QStringLiteral("全部")});

        // A disabled picker must keep its tabs in the tree, since the node is looked up again and
        // has to carry the word for unavailable.
        root->setProperty("on", false);
        const auto nodes = accessibleNodes(qml.window());
        const AccessibleNode* tab = findAccessible(nodes, QAccessible::PageTab, "应用");
        QVERIFY(tab);
        QCOMPARE(tab->description, QStringLiteral("不可用"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // Toasts and notices are announced: an error or a warning as an alert, a
    // confirmation as a status line, each reading its message.
    void outcomesAreAnnouncedByRole() {
        enableAccessibility();
        QmlHarness qml;
        // The nodes are found by role and name together, so each message must be the accessible
        // name of its item and not just text drawn inside it.
        QVERIFY(qml.create(document(R"(
Column {
    Toast { shown: true; message: "导出失败"; isError: true }
    Toast { shown: true; message: "已导出 12 条"; isError: false }
    UtilityNotice { width: 300; message: "无法结束 A"; warning: true }
})")));
        const auto nodes = accessibleNodes(qml.window());
        QVERIFY2(findAccessible(nodes, QAccessible::AlertMessage, "导出失败"),
                 qPrintable(describe(nodes)));
        QVERIFY(findAccessible(nodes, QAccessible::StatusBar, "已导出 12 条"));
        QVERIFY(findAccessible(nodes, QAccessible::AlertMessage, "无法结束 A"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    // A current row of -1 means that none is chosen, and the same value is expected back when
    // there is no row to go to.
    void listKeysMoveTheCurrentRow_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        // Ten rows, four to a page.
        QTest::newRow("down from none starts at the first") << int(Qt::Key_Down) << -1 << 10 << 0;
        // Up with no current row goes to the first row, as Down does, and not round to the last.
        QTest::newRow("up from none starts at the first") << int(Qt::Key_Up) << -1 << 10 << 0;
        QTest::newRow("end from none goes to the last") << int(Qt::Key_End) << -1 << 10 << 9;
        QTest::newRow("down") << int(Qt::Key_Down) << 3 << 10 << 4;
        QTest::newRow("down stops at the last") << int(Qt::Key_Down) << 9 << 10 << 9;
        QTest::newRow("up stops at the first") << int(Qt::Key_Up) << 0 << 10 << 0;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 2 << 10 << 6;
        // 7 + 4 would be 11, past the last index 9, so the target is held at 9; paging up from 3
        // would give -1 and is held at 0.
        QTest::newRow("page down stops at the last") << int(Qt::Key_PageDown) << 7 << 10 << 9;
        QTest::newRow("page up stops at the first") << int(Qt::Key_PageUp) << 3 << 10 << 0;
        QTest::newRow("home") << int(Qt::Key_Home) << 5 << 10 << 0;
        QTest::newRow("end") << int(Qt::Key_End) << 5 << 10 << 9;
        // Row 12 lies outside 0 to 9 and counts as no row at all: the answer is the first row, not
        // 11 and not the nearest valid one.
        QTest::newRow("a row gone from a shorter list") << int(Qt::Key_Up) << 12 << 10 << 0;
        QTest::newRow("an empty list has none") << int(Qt::Key_Down) << -1 << 0 << -1;
    }
    void listKeysMoveTheCurrentRow() {
        QFETCH(int, key);
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(int, expected);
        // A key has to be classed as a move before its target means anything, so both halves are
        // checked for each row. The 4 passed below is the number of rows to a page.
        QCOMPARE(kestrum::ListKeys::command(key, Qt::NoModifier), int(kestrum::ListKeys::Move));
        QCOMPARE(kestrum::ListKeys::target(key, current, count, 4), expected);
    }

    // Covers the keys that act on a row and those the list must leave alone; None is the answer
    // for a key that is not the list's.
    void listKeysActOnTheRow_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("command");
        using K = kestrum::ListKeys;
        QTest::newRow("space toggles") << int(Qt::Key_Space) << 0 << int(K::Toggle);
        QTest::newRow("return acts") << int(Qt::Key_Return) << 0 << int(K::Activate);
        // Qt reports the keypad's Enter with KeypadModifier set, so that modifier must not rule
        // the key out as Ctrl does below.
        QTest::newRow("keypad enter acts")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << int(K::Activate);
        QTest::newRow("menu key opens the menu") << int(Qt::Key_Menu) << 0 << int(K::Menu);
        QTest::newRow("shift+F10 opens the menu")
            << int(Qt::Key_F10) << int(Qt::ShiftModifier) << int(K::Menu);
        QTest::newRow("F10 is the window's") << int(Qt::Key_F10) << 0 << int(K::None);
        // Down without a modifier is a move in the test above; with Ctrl the same key must come
        // back as None.
        QTest::newRow("ctrl+down is the window's")
            << int(Qt::Key_Down) << int(Qt::ControlModifier) << int(K::None);
        QTest::newRow("ctrl+space is the window's")
            << int(Qt::Key_Space) << int(Qt::ControlModifier) << int(K::None);
        QTest::newRow("right opens") << int(Qt::Key_Right) << 0 << int(K::Open);
        QTest::newRow("left closes") << int(Qt::Key_Left) << 0 << int(K::Close);
        QTest::newRow("tab leaves the list") << int(Qt::Key_Tab) << 0 << int(K::None);
    }
    void listKeysActOnTheRow() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, command);
        // No target is asked for here, because none of these rows expects a move.
        QCOMPARE(kestrum::ListKeys::command(key, modifiers), command);
    }
};

KESTRUM_QML_TEST_MAIN(KitControlsTest)
#include "KitControlsTest.moc"
