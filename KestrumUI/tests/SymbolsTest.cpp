// SPDX-License-Identifier: GPL-3.0-or-later
// The symbol table and the image providers: every symbol the suite's views use draws
// from the installed icon theme, tinting turns an icon into a template of one colour,
// and application icons come from a desktop entry's Icon value or fall back to "app".

#include "KestrumUI/Symbols.h"
#include "KestrumUI/ImageProviders.h"
#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "testsupport/PrivateHome.h"
#include "testsupport/TempDir.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <filesystem>

using kestrum::qmltest::QmlHarness;

namespace {

// The symbols the windows of the suite name, window by window.
const QStringList processWindow{"waveform.path.ecg",
                                "cpu",
                                "macwindow",
                                "square.stack",
                                "memorychip",
                                "app",
                                "gearshape",
                                "magnifyingglass",
                                "xmark.circle.fill",
                                "arrow.up.right.square",
                                "document.on.document",
                                "stop.circle",
                                "exclamationmark.octagon",
                                "arrow.clockwise",
                                "pause",
                                "play"};
const QStringList organizerWindow{"rectangle.3.group",
                                  "folder.badge.plus",
                                  "folder",
                                  "arrow.clockwise",
                                  "square.stack",
                                  "arrow.turn.up.right",
                                  "folder.badge.magnifyingglass",
                                  "tray",
                                  "folder.fill",
                                  "doc",
                                  "exclamationmark.triangle",
                                  "arrow.up.right.square",
                                  "arrow.right.circle",
                                  "clock.arrow.circlepath",
                                  "arrow.uturn.backward"};
const QStringList sharedViews{"exclamationmark.circle", "checkmark.circle"};
const QStringList notificationWindows{"bell.badge.fill",
                                      "bell.badge",
                                      "arrow.clockwise",
                                      "arrow.triangle.2.circlepath",
                                      "gearshape.fill",
                                      "lock.open.fill",
                                      "tray.full.fill",
                                      "eye.slash.fill",
                                      "eye",
                                      "line.3.horizontal.decrease.circle",
                                      "doc.on.doc",
                                      "magnifyingglass",
                                      "xmark.circle.fill",
                                      "square.and.arrow.up",
                                      "hand.tap",
                                      "flame",
                                      "tray",
                                      "xmark.octagon.fill",
                                      "checkmark.circle.fill",
                                      "checkmark.circle",
                                      "exclamationmark.circle",
                                      "lock.shield.fill",
                                      "gear",
                                      "map.fill",
                                      "macwindow",
                                      "power",
                                      "bell.slash",
                                      "bell",
                                      "hand.raised",
                                      "bell.fill"};

// Counts pixels of alpha 129 and more, so half-covered edges at 128 are left out. A null image has
// no rows and gives 0.
int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

// Gives the file's path, or an empty string when saving failed, which callers can test. Folders
// inside `name` are created first, so "icons/red.png" works in a fresh directory.
QString writeImage(const testsupport::TempDir& dir, const QString& name, const QColor& colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    const std::filesystem::path file = dir.path() / name.toStdString();
    std::filesystem::create_directories(file.parent_path());
    const QString path = QString::fromStdString(file.string());
    return image.save(path) ? path : QString();
}

} // namespace

// Where a test has a table, the function ending in _data fills it and Qt Test runs the other once
// per row. QCOMPARE and QVERIFY return from the running function at the first failure, so the code
// after them is skipped.
class SymbolsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the icon lookups find the application already set up.
    void initTestCase() { kestrum::setupApplication(); }

    void everySymbolTheWindowsUseDraws_data() {
        QTest::addColumn<QString>("symbol");
        QStringList used = processWindow + organizerWindow + sharedViews + notificationWindows;
        used.removeDuplicates();
        // Table symbols that no list names follow with the prefix "table: ", so a failing row
        // tells whether a listed window is affected.
        for (const QString& name : used)
            QTest::newRow(qPrintable(name)) << name;
        // And whatever else the table holds.
        for (const QString& name : kestrum::Symbols::names())
            if (!used.contains(name))
                QTest::newRow(qPrintable(QStringLiteral("table: ") + name)) << name;
    }

    // Follows a symbol from its theme name to an icon and on to pixels, plain and tinted. Failures
    // on the way print the theme's icon name, which is what has to be looked up in the theme.
    void everySymbolTheWindowsUseDraws() {
        QFETCH(QString, symbol);
        const auto themeIcon = kestrum::themeIconForSymbol(symbol);
        QVERIFY2(themeIcon, "no mapping");
        const QIcon icon = kestrum::symbolIcon(symbol);
        // An icon can be non-null and still hold no picture, so the sizes are checked as well.
        QVERIFY2(!icon.isNull() && !icon.availableSizes().isEmpty(), qPrintable(*themeIcon));

        const QImage plain = kestrum::renderIcon(icon, {32, 32});
        QCOMPARE(plain.size(), QSize(32, 32));
        QVERIFY2(opaquePixels(plain) > 16, qPrintable(*themeIcon)); // a picture, not a speck

        const QColor tint(0x58, 0x56, 0xd6);
        const QImage tinted = kestrum::renderIcon(icon, {32, 32}, tint);
        QVERIFY(opaquePixels(tinted) > 16);
        // The shape may live in the alpha channel alone: a pixel with any cover has exactly the
        // tint's red, green and blue. QColor(QRgb) drops the alpha, so faint edge pixels compare
        // equal too.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (qAlpha(tinted.pixel(x, y)) > 0)
                    QCOMPARE(QColor(tinted.pixel(x, y)).rgb(), tint.rgb());
    }

    // An unknown name passes down the chain quietly: no mapping, a null icon, and from that a null
    // image rather than an empty picture of the asked size.
    void unknownSymbol() {
        QVERIFY(!kestrum::themeIconForSymbol(u"no.such.symbol"));
        QVERIFY(!kestrum::themeIconForSymbol(u""));
        QVERIFY(kestrum::symbolIcon(u"no.such.symbol").isNull());
        QVERIFY(kestrum::renderIcon(kestrum::symbolIcon(u"no.such.symbol"), {16, 16}).isNull());
    }

    // `alpha` is the result wanted for a single pixel: dark or saturated colours count as ink and
    // take the tint, white and transparent pixels vanish, and partial cover in the pixel or the
    // tint carries over, as 0.5 of 255 gives 128.
    void tintKeepsInkAndDropsPaper_data() {
        QTest::addColumn<QColor>("pixel");
        QTest::addColumn<qreal>("tintAlpha");
        QTest::addColumn<int>("alpha");
        QTest::newRow("the theme's ink") << QColor("#232629") << 1.0 << 255;
        QTest::newRow("black") << QColor("#000000") << 1.0 << 255;
        QTest::newRow("a saturated colour") << QColor("#f67400") << 1.0 << 255;
        QTest::newRow("white, the holes of a badge") << QColor("#ffffff") << 1.0 << 0;
        QTest::newRow("transparent") << QColor(0, 0, 0, 0) << 1.0 << 0;
        QTest::newRow("half-covered ink") << QColor(0x23, 0x26, 0x29, 128) << 1.0 << 128;
        // Halfway between ink and paper: the green channel 0x93 (147) lies 108 below white and the
        // ink's 0x26 (38) lies 217 below, and 255 x 108 / 217 is about 127, inside the test's
        // tolerance of 2.
        QTest::newRow("light grey carries some ink") << QColor("#919395") << 1.0 << 128;
        QTest::newRow("a translucent tint") << QColor("#232629") << 0.5 << 128;
    }

    void tintKeepsInkAndDropsPaper() {
        QFETCH(QColor, pixel);
        QFETCH(qreal, tintAlpha);
        QFETCH(int, alpha);
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixelColor(0, 0, pixel);
        QColor tint("#0a84ff");
        tint.setAlphaF(static_cast<float>(tintAlpha));
        // Changes the image in place. The tolerance of 2 below absorbs rounding; the colour of a
        // pixel that vanished means nothing and is not compared.
        kestrum::tintAsTemplate(image, tint);
        const QRgb result = image.pixel(0, 0);
        QVERIFY2(qAbs(qAlpha(result) - alpha) <= 2, qPrintable(QString::number(qAlpha(result))));
        if (alpha > 0)
            QCOMPARE(QColor(result).rgb(), QColor("#0a84ff").rgb());
    }

    // An id is the symbol name with an optional colour in AARRGGBB order, so ff0000ff is opaque
    // blue. An invalid QColor in the tint column switches the pixel check off for that row.
    void symbolProvider_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("own colours") << "stop.circle" << QSize(24, 24) << QSize(24, 24) << QColor();
        QTest::newRow("tinted") << "stop.circle?color=ff0000ff" << QSize(24, 24) << QSize(24, 24)
                                << QColor(Qt::blue);
        // Without a requested size the picture is 32 x 32; with one side missing, as in the 20 x 0
        // below, the given side serves for both.
        QTest::newRow("no size asked") << "cpu" << QSize() << QSize(32, 32) << QColor();
        QTest::newRow("width only") << "cpu" << QSize(20, 0) << QSize(20, 20) << QColor();
        QTest::newRow("a colour that is none")
            << "cpu?color=zz" << QSize(16, 16) << QSize(16, 16) << QColor();
        QTest::newRow("unknown symbol")
            << "no.such.symbol" << QSize(16, 16) << QSize(0, 0) << QColor();
    }

    void symbolProvider() {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, size);
        QFETCH(QColor, tint);
        kestrum::SymbolImageProvider provider;
        // A default QSize is -1 x -1, so a provider that reported nothing would fail even for the
        // unknown symbol, whose null image is 0 x 0.
        QSize reported;
        const QImage image = provider.requestImage(id, &reported, requested);
        QCOMPARE(image.size(), size);
        QCOMPARE(reported, size);
        if (tint.isValid())
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0)
                        QCOMPARE(QColor(image.pixel(x, y)).rgb(), tint.rgb());
    }

    void symbolUrls() {
        QCOMPARE(kestrum::Symbols::url("cpu"), QUrl("image://symbol/cpu"));
        // The colour goes into the URL with its alpha first, ff for opaque, which is the form
        // symbolProvider() feeds to the provider.
        QCOMPARE(kestrum::Symbols::url("arrow.clockwise", QColor(0x58, 0x56, 0xd6)),
                 QUrl("image://symbol/arrow.clockwise?color=ff5856d6"));
        QVERIFY(kestrum::Symbols::has("cpu"));
        QVERIFY(!kestrum::Symbols::has("cpu.fill"));
        QCOMPARE(kestrum::Symbols::themeIconName("cpu"), *kestrum::themeIconForSymbol(u"cpu"));
        QCOMPARE(kestrum::Symbols::themeIconName("cpu.fill"), QString());
    }

    // @ stands for the temporary directory, which exists once applicationIcon() runs. A path has
    // to be absolute and readable as an image; the file extension alone does not count.
    void applicationIcon_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        QTest::newRow("theme icon name") << "utilities-system-monitor" << true;
        QTest::newRow("theme icon name with an extension")
            << "utilities-system-monitor.png" << true;
        QTest::newRow("absolute path to an image") << "@red.png" << true;
        QTest::newRow("absolute path to a text file") << "@notes.png" << false;
        QTest::newRow("absolute path to nothing") << "@missing.png" << false;
        QTest::newRow("relative path, even one that exists") << "icons/red.png" << false;
        QTest::newRow("unknown name") << "kestrum-no-such-icon" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("white space") << "  " << false;
    }

    void applicationIcon() {
        QFETCH(QString, value);
        QFETCH(bool, found);
        testsupport::TempDir dir;
        QVERIFY(!writeImage(dir, "red.png", Qt::red).isEmpty());
        QVERIFY(!writeImage(dir, "icons/red.png", Qt::red).isEmpty());
        dir.write("notes.png", "not an image");
        value.replace(QLatin1Char('@'), QString::fromStdString(dir.str()) + QLatin1Char('/'));
        const QString previous = QDir::currentPath();
        // Makes "icons/red.png" resolvable, so its rejection comes from the path being relative
        // and not from a missing file.
        QDir::setCurrent(QString::fromStdString(dir.str()));
        const QIcon icon = kestrum::applicationIcon(value);
        // Restored before the result is checked: a failing QCOMPARE returns at once and would
        // leave later tests running in the temporary directory.
        QDir::setCurrent(previous);
        QCOMPARE(!icon.isNull(), found);
        if (found)
            QVERIFY(opaquePixels(kestrum::renderIcon(icon, {32, 32})) > 32);
    }

    // Renders the "app" symbol once as the reference, then expects the very same picture for a
    // missing file, an empty value and an id that cannot be decoded. The size pointer is null
    // throughout, so the provider has to work without one.
    void applicationIconProviderFallsBackToTheAppSymbol() {
        testsupport::TempDir dir;
        const QString red = writeImage(dir, "red.png", Qt::red);
        // applicationIconUrl() gives a whole URL while requestImage() takes the part after the
        // provider's name, so the leading slash of the path is cut off.
        const auto idOf = [](const QString& value) {
            return kestrum::Symbols::applicationIconUrl(value).path().mid(1);
        };
        kestrum::ApplicationIconProvider provider;
        const QImage appSymbol = kestrum::renderIcon(kestrum::symbolIcon(u"app"), {24, 24});

        const QImage redIcon = provider.requestImage(idOf(red), nullptr, {24, 24});
        QCOMPARE(redIcon.size(), QSize(24, 24));
        QCOMPARE(redIcon.pixelColor(12, 12), QColor(Qt::red));
        QCOMPARE(provider.requestImage(idOf(dir.str().c_str() + QStringLiteral("/missing.png")),
                                       nullptr, {24, 24}),
                 appSymbol);
        QCOMPARE(provider.requestImage(idOf(""), nullptr, {24, 24}), appSymbol);
        // Passed without idOf(), so the provider meets an id that no URL function made; * is
        // outside the base64 alphabet.
        QCOMPARE(provider.requestImage("not*base64", nullptr, {24, 24}), appSymbol);
    }

    void imagesLoadThroughTheEngine() {
        testsupport::TempDir dir;
        const QString red = writeImage(dir, "red.png", Qt::red);
        QmlHarness harness;
        QVERIFY(harness.create(R"(import QtQuick
import KestrumUI
Row {
    property string path
    Image { objectName: "symbol"; source: Symbols.url("stop.circle", "#0000ff"); sourceSize: Qt.size(40, 40) }
    Image { objectName: "app"; source: Symbols.applicationIconUrl(parent.path); sourceSize: Qt.size(40, 40) }
})",
                               {80, 40}));
        // The row starts with an empty path and the binding then fetches the red picture, so a
        // change of source is exercised too. The wait for a frame has to follow this line for the
        // grab to show it.
        harness.rootItem()->setProperty("path", red);
        QVERIFY(harness.waitForFrame());
        KESTRUM_VERIFY_NO_QML_WARNINGS(harness);
        const QImage shot = harness.grab();
        int blue = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // The tinted symbol is pure blue laid over the white window, at any coverage.
                const QColor c = shot.pixelColor(x, y);
                // At cover a, blue over white gives red and green 255 x (1 - a) and leaves blue at
                // 255, so equal red and green mean no foreign colour. Red below 60 takes more than
                // about 76 % cover; at 80 % it is 51.
                QVERIFY(qAbs(c.red() - c.green()) <= 2 && c.blue() >= 250);
                blue += c.red() < 60;
            }
        QVERIFY(blue > 40);
        // (60, 20) is the middle of the second image, which spans x 40 to 79.
        QCOMPARE(shot.pixelColor(60, 20), QColor(Qt::red));
    }
};

KESTRUM_QML_TEST_MAIN(SymbolsTest)
#include "SymbolsTest.moc"
