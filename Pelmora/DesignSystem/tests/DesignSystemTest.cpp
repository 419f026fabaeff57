// SPDX-License-Identifier: GPL-3.0-or-later
// Pelmora's palette and glass components drawn offscreen: what each draws behind its
// content, its sizes and colours, the badge's single line, the icon's fallback and the
// pulse that starts only at first appearance. A gallery of them goes to
// <build>/screenshots/pelmora-design-system.png.

#include "KestrumUI/tests/QmlHarness.h"
#include "testsupport/PrivateHome.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

using kestrum::qmltest::findByObjectName;
using kestrum::qmltest::QmlHarness;

namespace {

// Builds small QML scenes from inline source and checks the items that come out of them. Each test
// makes its own QmlHarness, so no scene carries over into another test, and stops with the
// harness's warnings if no root object was created. Items are then found by objectName with
// child() and judged by their properties, geometry and visibility. The last test draws a larger
// scene and saves it as a picture.
QQuickItem* child(QObject* root, const char* name) {
    return findByObjectName(qobject_cast<QQuickItem*>(root), QString::fromLatin1(name));
}

// Climbs from the item to the top of the scene, so one hidden ancestor is enough for false. This
// lets a test ask about a part whose enclosing item is what gets hidden.
bool visibleInTree(QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible())
            return false;
    return true;
}

} // namespace

// Qt Test runs each private slot as a test of its own, except that a slot ending in _data supplies
// the rows for the test it is named after.
class DesignSystemTest : public QObject {
    Q_OBJECT

private slots:
    void paletteHoldsTheSixColours() {
        QmlHarness qml;
        QObject* root = qml.create("import QtQuick\nimport DesignSystem\nItem {\n"
                                   "property var colours: [PLPalette.accentCyan, "
                                   "PLPalette.accentIndigo, PLPalette.accentViolet, "
                                   "PLPalette.connectedPrimary, PLPalette.warningPrimary, "
                                   "PLPalette.dangerPrimary] }");
        // QVERIFY2 returns from the test on failure, so the lines after it can use root without a
        // null check.
        QVERIFY2(root, qPrintable(qml.warningText()));
        const QVariantList colours = root->property("colours").toList();
        const QStringList expected{"#2ec2fa", "#618afa", "#9e73fa",
                                   "#1adba3", "#faa829", "#fa5766"};
        // Compared first because a mismatch ends the test here, which keeps the indexing below
        // within both lists.
        QCOMPARE(colours.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QColor c = colours[i].value<QColor>();
            QCOMPARE(c.name(), expected[i]);
            // name() gives only #rrggbb, so a translucent colour would pass the line above;
            // opacity needs its own check.
            QCOMPARE(c.alphaF(), 1.0);
        }
    }

    // Each row pairs a line of QML with the layers it should produce. The empty line leaves
    // tintOverlay unset, so the first row checks the card's default. The order of the layers
    // counts, as the lists are compared whole.
    void cardLayersFollowTheTint_data() {
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QStringList>("layers");
        QTest::newRow("no tint") << "" << QStringList{"material", "border"};
        QTest::newRow("tinted") << "tintOverlay: \"#ff0000\""
                                << QStringList{"material", "tint", "border"};
    }

    void cardLayersFollowTheTint() {
        QFETCH(QString, tint);
        QFETCH(QStringList, layers);
        QmlHarness qml;
        // The row's tint line is spliced in among the card's properties, so both rows share the
        // same card otherwise.
        QObject* root = qml.create(
            ("import QtQuick\nimport DesignSystem\nConcentricContentCard { cornerRadius: 14; "
             "padding: 12; " +
             tint + "\n Rectangle { width: 100; height: 40 } }")
                .toUtf8(),
            {300, 200});
        QVERIFY2(root, qPrintable(qml.warningText()));
        QCOMPARE(root->property("layers").toStringList(), layers);
        // One comparison serves both rows: the tint item must be hidden without a tint and shown
        // with one. The material and border below are expected in either case.
        QCOMPARE(visibleInTree(child(root, "tint")), layers.contains("tint"));
        QVERIFY(visibleInTree(child(root, "material")));
        QVERIFY(visibleInTree(child(root, "border")));
        // The content sits inside the padding.
        QQuickItem* content = child(root, "content");
        // 12 is the padding given to the card above.
        QCOMPARE(content->x(), 12.0);
        QCOMPARE(content->y(), 12.0);
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void badgeStaysOnOneLine() {
        QmlHarness qml;
        // The second badge is made to overflow in both directions: its text is too long for a
        // width of 120 and holds a line break. The doubled backslash reaches QML as \n, which QML
        // then reads as the break.
        QObject* root = qml.create(
            "import QtQuick\nimport DesignSystem\nColumn {\n"
            "GlassBadgePill { objectName: \"plain\"; text: \"投递\" }\n"
            "GlassBadgePill { objectName: \"long\"; width: 120; systemImage: \"bell\"; text: "
            "\"一个很长很长很长很长很长很长很长很长很长很长的标签\\n第二行\" } }",
            {300, 200});
        QVERIFY2(root, qPrintable(qml.warningText()));
        QQuickItem* plain = child(root, "plain");
        QQuickItem* plainText = child(plain, "badgeText");
        // No symbol, no leading gap: the text starts at the padding.
        QCOMPARE(plainText->mapToItem(plain, QPointF(0, 0)).x(), 10.0);
        // With no width set, the badge takes its text's width plus 10 on each side.
        QCOMPARE(plain->width(), plainText->width() + 20);
        QQuickItem* longText = child(child(root, "long"), "badgeText");
        // One line alone could also come from text that fits, so the truncation is checked as
        // well.
        QCOMPARE(longText->property("lineCount").toInt(), 1);
        QVERIFY(longText->property("truncated").toBool());
        // The limit is 83.5: the width of 120 less the 20 of padding and a further 17 in the badge
        // with a symbol, plus a tolerance of 0.5.
        QVERIFY(longText->width() <= 120 - 20 - 17 + 0.5);
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void iconFallsBackToTheBell() {
        QmlHarness qml;
        // A provider that answers with an empty string stands for an application without an icon.
        QObject* root = qml.create("import QtQuick\nimport DesignSystem\nItem {\n"
                                   "BundleIconView { objectName: \"v\"; size: 32; "
                                   "bundleID: \"com.example.none\"; iconProvider: function(b) "
                                   "{ return \"\" } } }");
        QVERIFY2(root, qPrintable(qml.warningText()));
        QQuickItem* view = child(root, "v");
        QVERIFY(view->property("showsFallback").toBool());
        QQuickItem* square = child(view, "fallbackSquare");
        QVERIFY(visibleInTree(square));
        QCOMPARE(square->width(), 32.0);
        QCOMPARE(square->height(), 32.0);
        // The radius scales with the size: 32 * 0.28 is 8.96. The bell below follows the same way,
        // 32 * 0.45 being 14.4.
        QCOMPARE(square->property("radius").toDouble(), 32 * 0.28);
        const QColor fill = square->property("color").value<QColor>();
        QCOMPARE(fill.name(), QStringLiteral("#618afa"));
        // Alpha is stored with limited precision, so it is compared as a whole percentage instead
        // of exactly with 0.16.
        QCOMPARE(qRound(fill.alphaF() * 100), 16);
        QQuickItem* bell = child(view, "fallbackBell");
        QCOMPARE(bell->width(), 32 * 0.45);
        QCOMPARE(bell->property("symbol").toString(), QStringLiteral("bell.fill"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }

    void iconShowsTheApplicationsImage() {
        QmlHarness qml;
        // The counterpart of the fallback test: here the view is given a source directly, and icon
        // and fallback must swap visibility.
        QObject* root = qml.create("import QtQuick\nimport KestrumUI\nimport DesignSystem\nItem "
                                   "{\nBundleIconView { objectName: \"v\"; size: 24; source: "
                                   "Symbols.applicationIconUrl(\"utilities-terminal\") } }");
        QVERIFY2(root, qPrintable(qml.warningText()));
        QQuickItem* view = child(root, "v");
        QVERIFY(!view->property("showsFallback").toBool());
        QVERIFY(visibleInTree(child(view, "icon")));
        QVERIFY(!visibleInTree(child(view, "fallback")));
    }

    void pulseStartsOnlyAtFirstAppearance() {
        QmlHarness qml;
        QObject* root = qml.create("import QtQuick\nimport DesignSystem\nRow {\n"
                                   "LivePulseDot { objectName: \"still\"; isAnimating: false }\n"
                                   "LivePulseDot { objectName: \"live\"; isAnimating: true } }");
        QVERIFY2(root, qPrintable(qml.warningText()));
        QQuickItem* still = child(root, "still");
        QQuickItem* live = child(root, "live");
        QCOMPARE(still->width(), 18.0);
        QCOMPARE(child(still, "core")->width(), 8.0);
        QVERIFY(!visibleInTree(child(still, "halo")));
        QVERIFY(visibleInTree(child(live, "halo")));
        // Animating later does not start the pulse.
        still->setProperty("isAnimating", true);
        // isAnimating counts for the pulse only as it was at creation: this dot began with false,
        // so setting it to true leaves pulsing false, while the other dot began with true.
        QVERIFY(!still->property("pulsing").toBool());
        QVERIFY(live->property("pulsing").toBool());
        // And stopping hides the halo.
        live->setProperty("isAnimating", false);
        // The halo does follow a later change to false, unlike the start of the pulse.
        QVERIFY(!visibleInTree(child(live, "halo")));
    }

    // Compares no pixels; it passes when the scene loads without warnings, a frame arrives and the
    // picture is saved.
    void gallery() {
        QmlHarness qml;
        QObject* root = qml.create(R"(
import QtQuick
import KestrumUI
import DesignSystem
Rectangle {
    color: "#eef0f6"
    Column {
        x: 24; y: 24; spacing: 18
        Row {
            spacing: 12
            GlassButton { text: "系统通知管理"; symbol: "bell.badge"; prominent: true; tint: PLPalette.accentViolet }
            GlassButton { text: "重新检测"; symbol: "arrow.clockwise" }
            GlassButton { text: "开始记录通知"; symbol: "play"; prominent: true; compact: true; tint: PLPalette.warningPrimary }
            GlassButton { symbol: "gearshape.fill"; compact: true; help: "设置" }
        }
        Row {
            spacing: 10
            GlassBadgePill { text: "投递"; tint: PLPalette.accentCyan }
            GlassBadgePill { text: "交互·3"; systemImage: "hand.tap"; tint: PLPalette.accentViolet }
            GlassBadgePill { text: "一个很长很长很长很长很长的标签"; width: 130; tint: PLPalette.dangerPrimary }
        }
        Row {
            spacing: 16
            LivePulseDot { color: PLPalette.connectedPrimary; isAnimating: true }
            LivePulseDot { color: PLPalette.warningPrimary }
            BundleIconView { size: 32; bundleID: "none" }
            BundleIconView { size: 24; bundleID: "none" }
        }
        ConcentricContentCard {
            width: 420; cornerRadius: 16; padding: 14; tintOverlay: PLPalette.accentViolet
            Text { width: 392; wrapMode: Text.Wrap; text: "修复方法：chmod -R u+rwX ~/.local/share/Pelmora/streams" }
        }
    }
}
)",
                                   {640, 320});
        QVERIFY2(root, qPrintable(qml.warningText()));
        // The frame has to be drawn before the screenshot is taken.
        QVERIFY(qml.waitForFrame());
        QVERIFY(!qml.saveScreenshot("pelmora-design-system").isEmpty());
        KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    }
};

// Supplies the program's main function. The moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
KESTRUM_QML_TEST_MAIN(DesignSystemTest)
#include "DesignSystemTest.moc"
