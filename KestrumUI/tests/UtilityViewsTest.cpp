// SPDX-License-Identifier: GPL-3.0-or-later
// The shared views loaded offscreen as the windows load them: they build without a
// single QML warning, show their texts, lay out, draw and follow their properties, and read
// well to assistive technology.

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/UtilityText.h"
#include "KestrumUI/tests/AccessibleWalk.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "testsupport/PrivateHome.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QTest>
#include <QTextLayout>

#include <cmath>

using kestrum::qmltest::AccessibleNode;
using kestrum::qmltest::accessibleNodes;
using kestrum::qmltest::findByObjectName;
using kestrum::qmltest::findItems;
using kestrum::qmltest::findVisibleTexts;
using kestrum::qmltest::QmlHarness;

namespace {

QByteArray document(const QByteArray& body) {
    return "import QtQuick\nimport QtQuick.Layouts\nimport KestrumUI\n" + body;
}

// Maps the item's own box, so positions can be compared with the design's numbers whatever lies
// between the two in the tree. `item` must not be null.
QRectF rectIn(QQuickItem* item, QQuickItem* ancestor) {
    return item->mapRectToItem(ancestor, QRectF(0, 0, item->width(), item->height()));
}

// The characters a NumericText shows, place by place, once its rolls have ended.
QString shownGlyphs(QQuickItem* numericText) {
    // findItems() walks in tree order, which is taken as the reading order of the places. The
    // "leaving" items are passed over: they hold the old digit while a roll runs.
    QString shown;
    for (QQuickItem* arriving : findItems(numericText, [](QQuickItem* item) {
             return item->objectName() == QLatin1String("arriving");
         }))
        shown += arriving->property("text").toString();
    return shown;
}

// Counts lines independently of elideMiddle(), with a wrap mode that breaks inside a word when it
// must. The width has to be set on a line before the next is created, since it decides where the
// next begins. createLine() returns an invalid line once the text is used up.
int lineCount(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Mixes Latin letters, digits and Chinese, and is too long for two lines of 200 pixels, so
// shortening has to happen.
const QString longPath =
    QStringLiteral("~/桌面/项目资料/2024 "
                   "年度/季度汇总/客户往来/合同与报价/已归档的扫描件/原始照片与说明文档/最终版本");

} // namespace

// The usual course of a test here: build a harness, wait for a frame so that layout has settled,
// then look items up by objectName. Those names are a contract with the views: renaming one in QML
// makes the lookup return null.
class UtilityViewsTest : public QObject {
    Q_OBJECT

private slots:
    void buildsAndShowsItsTexts_data() {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("header") << QByteArray(R"(UtilityHeader {
                title: "后台管理器"; subtitle: "查看当前账户中运行的应用与后台进程"
                icon: "waveform.path.ecg"; tint: UtilityStyle.indigo })")
                                << QStringList{"后台管理器", "查看当前账户中运行的应用与后台进程"};
        QTest::newRow("header with trailing content")
            << QByteArray(R"(UtilityHeader {
                title: "桌面整理器"; subtitle: "~/Desktop"; icon: "rectangle.3.group"; tint: UtilityStyle.teal
                Text { text: "选择文件夹" } })")
            << QStringList{"桌面整理器", "~/Desktop", "选择文件夹"};
        // The title alone is expected as a Text, because the value is drawn one glyph per item;
        // shownGlyphs() reads it in the tests further down.
        QTest::newRow("metric") << QByteArray(R"(UtilityMetric {
                title: "列表内存合计"; value: "1.5 GB"; icon: "memorychip"; tint: UtilityStyle.indigo })")
                                << QStringList{"列表内存合计"};
        QTest::newRow("notice")
            << QByteArray(R"(UtilityNotice { message: "已移动 3 项。"; warning: false })")
            << QStringList{"已移动 3 项。"};
        QTest::newRow("warning notice")
            << QByteArray(
                   R"(UtilityNotice { message: "已恢复 5 项，有 2 项需要处理。"; warning: true })")
            << QStringList{"已恢复 5 项，有 2 项需要处理。"};
    }

    void buildsAndShowsItsTexts() {
        QFETCH(QByteArray, qml);
        QFETCH(QStringList, texts);
        QmlHarness harness;
        QObject* root = harness.create(document("Item { " + qml + " }"));
        QVERIFY2(root, qPrintable(harness.warningText()));
        QVERIFY(harness.waitForFrame());
        for (const QString& text : texts)
            QVERIFY2(!findVisibleTexts(harness.rootItem(), text).isEmpty(), qPrintable(text));
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
    }

    // With `value` left out create() returns null, and the collected error has to name the
    // property, so that whoever writes a view learns which one is missing.
    void everyFieldIsRequired() {
        QmlHarness harness;
        QVERIFY(!harness.create(
            document(R"(UtilityMetric { title: "应用"; icon: "macwindow"; tint: "red" })")));
        QVERIFY(harness.warningText().contains(QLatin1String("value")));
    }

    void unknownSymbolIsAWarning() {
        // A view that names a symbol missing from the table fails its own QML test.
        QmlHarness harness;
        // Unlike a missing required property this still creates the object; the mistake shows only
        // among the warnings.
        QVERIFY(harness.create(document(R"(SymbolImage { symbol: "no.such.symbol" })")));
        QVERIFY(harness.waitForFrame());
        QVERIFY(harness.warningText().contains(QLatin1String("no.such.symbol")));
    }

    // 330 lies below the 400 under which headerLayout() also expects the title to be cut, 900 well
    // above it.
    void headerLayout_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("trailing");
        QTest::newRow("wide, trailing content") << 900 << true;
        QTest::newRow("wide, nothing trailing") << 900 << false;
        QTest::newRow("narrow, trailing content") << 330 << true;
        QTest::newRow("narrow, nothing trailing") << 330 << false;
    }

    void headerLayout() {
        QFETCH(int, width);
        QFETCH(bool, trailing);
        QmlHarness harness;
        const QByteArray trailingItem =
            trailing ? "Rectangle { objectName: \"trail\"; width: 120; height: 30 }" : "";
        QObject* root = harness.create(document(R"(Item { UtilityHeader {
            objectName: "header"; width: )" + QByteArray::number(width) +
                                                R"(
            title: "一个相当长的窗口标题文字"; subtitle: "副标题"; icon: "cpu"; tint: UtilityStyle.indigo
            )" + trailingItem + " } }"),
                                       {1000, 300});
        QVERIFY(root);
        QVERIFY(harness.waitForFrame());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
        QQuickItem* header = findByObjectName(harness.rootItem(), "header");
        QQuickItem* tile = findByObjectName(header, "headerTile");
        QQuickItem* texts = findByObjectName(header, "headerTexts");
        QQuickItem* gap = findByObjectName(header, "headerGap");
        // Checked once after all four lookups: findByObjectName() accepts a null root, so a
        // missing header ends here and not in a crash.
        QVERIFY(header && tile && texts && gap);

        const QRectF tileRect = rectIn(tile, header);
        // The tile is 62 square behind a margin of 19 and centred in the height. When the texts
        // are no taller than the tile the header is 19 + 62 + 19 = 100 high, and the tile's top is
        // (100 - 62) / 2 = 19.
        QCOMPARE(tileRect, QRectF(19, (header->height() - 62) / 2, 62, 62));
        QCOMPARE(header->height(), 2 * 19 + qMax(62.0, texts->height()));
        const QRectF textRect = rectIn(texts, header);
        QCOMPARE(textRect.left(), 19 + 62 + 17.0);
        QVERIFY(textRect.width() > 0);
        QVERIFY2(gap->width() >= 16, qPrintable(QString::number(gap->width())));
        const qreal contentEnd = header->width() - 19;
        if (trailing) {
            QQuickItem* trail = findByObjectName(header, "trail");
            QVERIFY(trail);
            const QRectF trailRect = rectIn(trail, header);
            QCOMPARE(trailRect.right(), contentEnd);
            QCOMPARE(trailRect.center().y(), header->height() / 2);
            // Spacing, gap, spacing: 17 + 16 + 17 = 50 must fit between the texts and the trailing
            // box. At width 900 the box begins at 881 - 120 = 761, so the texts end by 711; at 330
            // it begins at 191 and they end by 141. The half pixel allows for rounding.
            QVERIFY(textRect.right() + 17 + 16 + 17 <= trailRect.left() + 0.5);
        } else {
            // Nothing follows the gap, yet it keeps its 16 points after the text column.
            QVERIFY(textRect.right() + 17 + 16 <= contentEnd + 0.5);
        }
        if (width < 400) {
            // Too narrow for the title: the text column gives way, not the gap.
            QQuickItem* title = findByObjectName(header, "headerTitle");
            QVERIFY(title->property("truncated").toBool());
        }
    }

    // The click goes to the window, so anything the header lays over its content, the edge
    // included, would swallow it if it took mouse input. (40, 15) is the middle of the 80 x 30
    // area.
    void headerEdgeLetsClicksThrough() {
        QmlHarness harness;
        QVERIFY(harness.create(document(R"(Item { UtilityHeader {
            width: 600; title: "标题"; subtitle: "副标题"; icon: "cpu"; tint: "teal"
            MouseArea { objectName: "button"; width: 80; height: 30; property bool clicked: false
                        onClicked: clicked = true } } })")));
        QVERIFY(harness.waitForFrame());
        QQuickItem* button = findByObjectName(harness.rootItem(), "button");
        QVERIFY(button);
        const QPointF centre = button->mapToScene(QPointF(40, 15));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(button->property("clicked").toBool());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
    }

    void subtitleKeepsItsBeginningAndEnd() {
        QmlHarness harness;
        QVERIFY(harness.create(document(R"(Item { UtilityHeader {
            objectName: "header"; width: 400
            title: "桌面整理器"; subtitle: ")" +
                                        longPath.toUtf8() + R"("
            icon: "rectangle.3.group"; tint: UtilityStyle.teal } })")));
        QVERIFY(harness.waitForFrame());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
        QQuickItem* subtitle = findByObjectName(harness.rootItem(), "headerSubtitle");
        QVERIFY(subtitle);
        // `text` holds the string already shortened, not the full path: Text's own elision stays
        // unused, which is why `truncated` has to be false while an ellipsis (U+2026) is present.
        const QString shown = subtitle->property("text").toString();
        // Eight characters at each end, "~/桌面/项目资" and "明文档/最终版本", have to survive, so the cut
        // falls between them.
        QVERIFY2(shown.startsWith(longPath.left(8)) && shown.endsWith(longPath.right(8)),
                 qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        QCOMPARE(subtitle->property("lineCount").toInt(), 2);
        QVERIFY(!subtitle->property("truncated").toBool());
        // Assistive technology reads the whole subtitle.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(subtitle);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), longPath);
    }

    void elideMiddle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("fits on one line") << QStringLiteral("~/Desktop") << 300.0 << 2 << false;
        QTest::newRow("fits on two lines") << longPath.left(30) << 200.0 << 2 << false;
        QTest::newRow("too long for two lines") << longPath << 200.0 << 2 << true;
        QTest::newRow("too long for one line") << longPath << 200.0 << 1 << true;
        // With no width there is nothing to fit to, so the text comes back whole; a view may ask
        // before it is laid out.
        QTest::newRow("no width yet") << longPath << 0.0 << 2 << false;
        // 75 characters without a space: 11, then 60 times x, then 4. Filling two lines of 150
        // pixels needs breaks inside the word.
        QTest::newRow("one unbreakable word")
            << QStringLiteral("/home/user/") + QString(60, QLatin1Char('x')) +
                   QStringLiteral("/end")
            << 150.0 << 2 << true;
        // Each emoji is two UTF-16 units; a cut between them would leave half a character.
        QTest::newRow("characters outside the basic plane")
            << QString::fromUtf8("📁📂📁📂📁📂📁📂📁📂📁📂📁📂📁📂📁📂📁📂📁📂📁📂📁📂📁📂📁📂") << 90.0 << 2 << true;
    }

    void elideMiddle() {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(int, maxLines);
        QFETCH(bool, shortened);
        QFont font(kestrum::suiteFontFamily());
        font.setPixelSize(12);
        const QString result = kestrum::elideMiddle(text, font, width, maxLines);
        if (!shortened) {
            QCOMPARE(result, text);
            return;
        }
        QVERIFY(result.size() < text.size());
        // Splits the result at the ellipsis: for "ab…gh" the cut is 2, leaving "ab" as the
        // beginning and "gh", from index 3, as the end. A cut of 0 would mean that nothing of the
        // beginning was kept.
        const qsizetype cut = result.indexOf(QChar(0x2026));
        QVERIFY(cut > 0);
        QVERIFY2(text.startsWith(result.left(cut)) && text.endsWith(result.mid(cut + 1)),
                 qPrintable(result));
        QVERIFY(lineCount(result, font, width) <= maxLines);
        // A surrogate pair split by the cut would leave a lone half, which is invalid UTF-16.
        QVERIFY(result.isValidUtf16());
        // Kept as much as fits: the shortened text fills every line it may use.
        QCOMPARE(lineCount(result, font, width), maxLines);
    }

    void headerWashRunsCornerToCorner() {
        QmlHarness harness;
        QVERIFY(harness.create(document(R"(Rectangle { color: "white"; UtilityHeader {
            x: 20; y: 20; width: 900
            title: "后台管理器"; subtitle: "查看当前账户中运行的应用与后台进程"
            icon: "cpu"; tint: "#0000ff" } })"),
                               {940, 200}));
        QVERIFY(harness.waitForFrame());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
        const QImage image = harness.grab();
        const int h = 19 + 62 + 19;
        // Takes coordinates of the card, which sits at (20, 20) in the window: at(450, 3) reads
        // the image at (470, 23).
        const auto at = [&](int x, int y) { return image.pixelColor(20 + x, 20 + y); };
        // Opposite samples mirror each other through the card's centre: x 30 and 870 add up to
        // 900, y 4 and 95 to 99. Without that symmetry the two corners compared below would lie on
        // different bands.
        const QColor topLeading = at(30, 4), topTrailing = at(870, 4),
                     bottomLeading = at(30, h - 5), bottomTrailing = at(870, h - 5);
        // Most tint at the top-leading corner, none at the bottom-trailing one.
        QVERIFY2(topLeading.blue() - topLeading.red() > 20, qPrintable(topLeading.name()));
        // Blue minus red measures the tint: pure blue over white leaves blue at 255 and lowers
        // red, so 10 % cover gives red near 230 and a difference of about 25. This corner may show
        // 2 at most.
        QVERIFY(bottomTrailing.blue() - bottomTrailing.red() <= 2);
        // The bands are parallel to the other diagonal: its two corners match, however
        // wide the card is.
        QVERIFY2(qAbs(topTrailing.red() - bottomLeading.red()) <= 4 &&
                     qAbs(topTrailing.blue() - bottomLeading.blue()) <= 4,
                 qPrintable(topTrailing.name() + " " + bottomLeading.name()));
        // A hairline of the tint edges the card, inside its bounds.
        const QColor edge = at(450, 0), inside = at(450, 3);
        // A lower red means more blue laid over the white, so the edge has to be more than 10
        // below the row three pixels further in.
        QVERIFY2(edge.red() < inside.red() - 10 && edge.blue() >= edge.red(),
                 qPrintable(edge.name() + " " + inside.name()));
    }

    void metricValueRollsDigitByDigit() {
        QmlHarness harness;
        QObject* root = harness.create(document(R"(Item { UtilityMetric {
            objectName: "metric"; width: 220
            title: "整机 CPU"; value: "12.3%"; icon: "cpu"; tint: UtilityStyle.indigo } })"));
        QVERIFY(root);
        QQuickItem* metric = findByObjectName(harness.rootItem(), "metric");
        QQuickItem* value = findByObjectName(metric, "metricValue");
        QVERIFY(value);
        QCOMPARE(shownGlyphs(value), QStringLiteral("12.3%"));
        QVERIFY(!value->property("transitioning").toBool()); // the first value appears still

        // Slowed down, so that the middle of a roll can be looked at on a busy machine.
        value->setProperty("duration", 1500);
        // Setting the property has to start the roll at once: `transitioning` is read on the next
        // line, before any events are processed.
        metric->setProperty("value", QStringLiteral("12.8%"));
        QVERIFY(value->property("transitioning").toBool());
        // Places are recognised by their `glyph` property, and "12.8%" has five: 1, 2, the point,
        // 8 and %.
        const auto places =
            findItems(value, [](QQuickItem* item) { return item->property("glyph").isValid(); });
        QCOMPARE(places.size(), 5);
        // 60 ms is about 4 % of the 1500 ms roll, so even a machine that oversleeps a good deal
        // still looks at it midway.
        QTest::qWait(60);
        for (QQuickItem* place : places) {
            QQuickItem* leaving = findByObjectName(place, "leaving");
            QQuickItem* arriving = findByObjectName(place, "arriving");
            // `glyph` already names the new character while the roll runs, so 8 finds the one
            // place that changes.
            if (place->property("glyph").toString() == QLatin1String("8")) {
                // Counting up: the old digit leaves upwards as the new one rises from below.
                QCOMPARE(leaving->property("text").toString(), QStringLiteral("3"));
                QVERIFY(leaving->y() < 0 && leaving->opacity() > 0);
                QVERIFY(arriving->y() > 0);
            } else {
                QCOMPARE(arriving->y(), 0.0); // unchanged places stay put
                QCOMPARE(leaving->opacity(), 0.0);
            }
        }
        QVERIFY(QTest::qWaitFor([&] { return !value->property("transitioning").toBool(); }, 5000));
        QVERIFY(harness.waitForFrame());
        QCOMPARE(shownGlyphs(value), QStringLiteral("12.8%"));
        // Back to a short roll, or the waits of 2000 ms below would have little to spare.
        value->setProperty("duration", 100);
        for (QQuickItem* arriving :
             findItems(value, [](QQuickItem* i) { return i->objectName() == "arriving"; }))
            QCOMPARE(arriving->y(), 0.0);

        // A longer value gains places in front; units stay over units.
        metric->setProperty("value", QStringLiteral("100.0%"));
        // Six places now instead of five. Read in tree order, the glyphs have to give the whole
        // value, the added place included.
        QVERIFY(QTest::qWaitFor([&] { return !value->property("transitioning").toBool(); }, 2000));
        QCOMPARE(shownGlyphs(value), QStringLiteral("100.0%"));
        // From six places down to one: places no longer used must not add characters to
        // shownGlyphs().
        metric->setProperty("value", QStringLiteral("—"));
        QVERIFY(QTest::qWaitFor([&] { return !value->property("transitioning").toBool(); }, 2000));
        QCOMPARE(shownGlyphs(value), QStringLiteral("—"));
        QCOMPARE(value->property("text").toString(), QStringLiteral("—"));
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
    }

    // In many fonts a 1 is narrower than an 8, and a tile sized by its glyphs would twitch as the
    // value changes. Starting from "11.1%", the likeliest to come out narrow, and moving to other
    // values of three digits has to leave implicitWidth as it was.
    void metricKeepsItsWidthForOneDigitCount() {
        QmlHarness harness;
        QVERIFY(harness.create(document(R"(Row { UtilityMetric {
            objectName: "metric"; title: "整机 CPU"; value: "11.1%"; icon: "cpu"; tint: "teal" } })")));
        QQuickItem* metric = findByObjectName(harness.rootItem(), "metric");
        QVERIFY(metric);
        QVERIFY(harness.waitForFrame());
        const qreal width = metric->implicitWidth();
        QVERIFY(width > 0);
        for (const char* value : {"88.8%", "40.7%", "23.5%", "96.0%"}) {
            metric->setProperty("value", QString::fromLatin1(value));
            QVERIFY(harness.waitForFrame());
            QCOMPARE(metric->implicitWidth(), width);
        }
        // A fourth digit has to widen the tile, which shows that the width is not simply fixed.
        metric->setProperty("value", QStringLiteral("100.0%"));
        QVERIFY(harness.waitForFrame());
        QVERIFY(metric->implicitWidth() > width);
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
    }

    void metricTileLayout() {
        QmlHarness harness;
        QVERIFY(harness.create(document(R"(RowLayout { spacing: 10
            UtilityMetric { objectName: "metric"; title: "应用"; value: "12"; icon: "macwindow"; tint: "teal" }
            UtilityMetric { objectName: "wide"; title: "列表内存合计"; value: "12.25 GB"; icon: "memorychip"; tint: "teal" } })"),
                               {700, 200}));
        QVERIFY(harness.waitForFrame());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
        QQuickItem* metric = findByObjectName(harness.rootItem(), "metric");
        QQuickItem* wide = findByObjectName(harness.rootItem(), "wide");
        QQuickItem* title = findByObjectName(metric, "metricTitle");
        QQuickItem* value = findByObjectName(metric, "metricValue");
        QVERIFY(metric && wide && title && value);
        // From the top: 12 of margin, the title, 6 of spacing, the value, 12 of margin, with 15 at
        // the left.
        const QRectF titleRect = rectIn(title, metric), valueRect = rectIn(value, metric);
        QCOMPARE(titleRect.topLeft(), QPointF(15, 12));
        QCOMPARE(valueRect.left(), 15.0);
        QCOMPARE(valueRect.top(), titleRect.bottom() + 6);
        QVERIFY(qAbs(metric->height() - (valueRect.bottom() + 12)) <=
                0.5); // layouts round to pixels
        // The design's 24 for a 13-pixel body text, scaled to the system's.
        QCOMPARE(value->property("font").value<QFont>().pixelSize(),
                 int(std::lround(24 * kestrum::UtilityText::systemFontPixelSize() / 13)));
        // Side by side, tiles share the row equally and fill it.
        QCOMPARE(metric->width(), wide->width());
        // The titles and values differ in length, yet each tile gets (700 - 10) / 2 = 345.
        QCOMPARE(metric->width() + 10 + wide->width(), 700.0);
    }

    void noticeDiffersOnlyBySymbolAndColours() {
        QmlHarness harness;
        QVERIFY(harness.create(document(R"(Column { width: 500
            UtilityNotice { objectName: "fine"; width: 500; message: "完成"; warning: false }
            UtilityNotice { objectName: "warned"; width: 500; message: "完成"; warning: true } })")));
        QVERIFY(harness.waitForFrame());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
        QQuickItem* fine = findByObjectName(harness.rootItem(), "fine");
        QQuickItem* warned = findByObjectName(harness.rootItem(), "warned");
        QVERIFY(fine && warned);

        // Gathers what two notices might differ in, so that the wanted differences and the wanted
        // sameness can be checked side by side.
        struct Look {
            QString symbol;
            QColor text, background;
            QList<QRectF> geometry;
            QStringList texts;
        };
        const auto look = [](QQuickItem* notice) {
            Look l;
            l.symbol = findByObjectName(notice, "symbol")->property("symbol").toString();
            l.text = findByObjectName(notice, "label")->property("color").value<QColor>();
            l.background =
                findByObjectName(notice, "noticeBackground")->property("color").value<QColor>();
            // A match that accepts everything lists the notice and its descendants in tree order,
            // so entry n of one notice's list belongs to entry n of the other's.
            for (QQuickItem* item : findItems(notice, [](QQuickItem*) { return true; })) {
                l.geometry << rectIn(item, notice);
                if (item->inherits("QQuickText"))
                    l.texts << item->property("text").toString();
            }
            return l;
        };
        const Look a = look(fine), b = look(warned);
        QCOMPARE(a.symbol, QStringLiteral("checkmark.circle"));
        QCOMPARE(b.symbol, QStringLiteral("exclamationmark.circle"));
        // Secondary text when all is well, primary for a warning; green or orange at 12 %.
        QVERIFY(qAbs(a.text.alphaF() - 0.5) < 0.005 && qAbs(b.text.alphaF() - 0.85) < 0.005);
        // The text colours differ in alpha alone, 0.5 against 0.85.
        QCOMPARE(a.text.rgb(), b.text.rgb());
        QCOMPARE(a.background.rgb(), QColor("#34c759").rgb());
        QCOMPARE(b.background.rgb(), QColor("#ff9500").rgb());
        QVERIFY(qAbs(a.background.alphaF() - 0.12) < 0.005 &&
                qAbs(b.background.alphaF() - 0.12) < 0.005);
        QCOMPARE(a.geometry, b.geometry);
        QCOMPARE(a.texts, b.texts);
        // Margins of 13 at the sides and 8 above and below: the label is 500 - 26 = 474 wide.
        QCOMPARE(rectIn(findByObjectName(fine, "noticeLabel"), fine),
                 QRectF(13, 8, 500 - 2 * 13, fine->height() - 2 * 8));
    }

    void accessibility() {
        QmlHarness harness;
        QVERIFY(harness.create(document(R"(ColumnLayout {
            UtilityHeader { title: "后台管理器"; subtitle: "查看当前账户中运行的应用与后台进程"
                            icon: "waveform.path.ecg"; tint: UtilityStyle.indigo }
            UtilityMetric { title: "整机 CPU"; value: "12.5%"; icon: "cpu"; tint: UtilityStyle.indigo }
            UtilityNotice { message: "已移动 3 项。"; warning: false } })")));
        QVERIFY(harness.waitForFrame());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
        // The window comes first and is taken out; title, subtitle, metric and notice are then the
        // four nodes allowed to remain.
        QList<AccessibleNode> nodes = accessibleNodes(harness.window());
        QVERIFY(!nodes.isEmpty());
        nodes.removeFirst(); // the window
        // Returns a pointer into `nodes`, so the list must not change after the first call;
        // removeFirst() therefore comes before.
        const auto find = [&](const QString& name) -> const AccessibleNode* {
            for (const AccessibleNode& node : nodes)
                if (node.name == name)
                    return &node;
            return nullptr;
        };
        // Role number and name of each node, printed when a lookup fails to show what the tree
        // really held.
        QStringList all;
        for (const AccessibleNode& node : nodes)
            all << QStringLiteral("%1:%2").arg(int(node.role)).arg(node.name);

        const AccessibleNode* title = find("后台管理器");
        QVERIFY2(title && title->role == QAccessible::Heading, qPrintable(all.join(", ")));
        QVERIFY(find("查看当前账户中运行的应用与后台进程"));
        // The metric and the notice are single elements with everything in their name.
        const AccessibleNode* metric = find("整机 CPU, 12.5%");
        QVERIFY2(metric && metric->role == QAccessible::StaticText && metric->children == 0,
                 qPrintable(all.join(", ")));
        const AccessibleNode* notice = find("已移动 3 项。");
        // A confirmation is announced as a status line.
        QVERIFY(notice && notice->role == QAccessible::StatusBar && notice->children == 0);
        // Nothing else: no icon tile, symbol, border or stray text of the parts.
        QCOMPARE(nodes.size(), 4);
    }

    void aWindowRootIsShownAsItIs() {
        // The way the programs' windows are tested: the document's own window is used.
        QmlHarness harness;
        // The empty size is not used, because a window root keeps its own 420 x 120. `outcome` is
        // required and reaches the root through the initial properties before the notice's binding
        // reads it.
        QObject* root = harness.create(document(R"(Window {
            required property string outcome
            width: 420; height: 120; color: "white"
            UtilityNotice { width: parent.width; message: outcome; warning: false } })"),
                                       {}, QUrl("file:///window.qml"),
                                       {{"outcome", QStringLiteral("已移动 3 项。")}});
        QVERIFY(root);
        QCOMPARE(harness.window(), root);
        QVERIFY(harness.window()->isVisible());
        QCOMPARE(harness.window()->size(), QSize(420, 120));
        // The root is no item, so rootItem() falls back to the window's content item and the
        // search covers what the window shows.
        QVERIFY(!findVisibleTexts(harness.rootItem(), QStringLiteral("已移动 3 项。")).isEmpty());
        QCOMPARE(harness.grab().size(), QSize(420, 120));
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
    }

    void gallery() {
        QmlHarness harness;
        // Loaded as a file from the source directory, without document(), so Gallery.qml has to
        // bring its own imports.
        QVERIFY(harness.createFromUrl(
            QUrl::fromLocalFile(QStringLiteral(KESTRUM_TEST_SOURCE_DIR "/Gallery.qml")),
            {1060, 1010}));
        QVERIFY(harness.waitForFrame());
        QVERIFY(!findVisibleTexts(harness.rootItem(), QStringLiteral("后台管理器")).isEmpty());
        QVERIFY(
            !findVisibleTexts(harness.rootItem(), QStringLiteral("已恢复 5 项，有 2 项需要处理。"))
                 .isEmpty());
        // Saved before the warnings check, so a run that fails on a warning still leaves the
        // picture to look at.
        QVERIFY(!harness.saveScreenshot(QStringLiteral("kestrum-gallery")).isEmpty());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
    }
};

KESTRUM_QML_TEST_MAIN(UtilityViewsTest)
#include "UtilityViewsTest.moc"
