// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon's pixels: a bell that stands out from dark, light and coloured panels, a
// badge that stays whole inside the slot at the sizes trays use and leaves the bell
// whole, and no badge on a day without notifications.

#include "Pelmora/StatusBarController.h"
#include "StoreWorld.h"
#include "testsupport/PrivateHome.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QTest>

using namespace pelmora;

Q_DECLARE_METATYPE(QColor)

namespace {

double luminance(const QColor& c) {
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

bool isBadgeRed(const QColor& c) {
    return c.alpha() > 200 && c.red() > 200 && c.green() < 140 && c.blue() < 160;
}

// The icon painted over a panel of `background`.
QImage onPanel(const QImage& icon, const QColor& background) {
    QImage panel(icon.size(), QImage::Format_ARGB32);
    panel.fill(background);
    QPainter(&panel).drawImage(0, 0, icon);
    return panel;
}

// Pixels of the icon (not the badge) drawn with at least `alpha`.
int bellPixels(const QImage& icon, int alpha = 128) {
    int n = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            n += c.alpha() >= alpha && !isBadgeRed(c);
        }
    return n;
}

} // namespace

class TrayIconTest : public QObject {
    Q_OBJECT

private slots:
    void theBellStandsOutOnAnyPanel_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QColor>("panel");
        for (int size : {16, 22, 24, 32})
            for (const auto& [name, colour] : {std::pair{"dark", QColor(0x1d, 0x1d, 0x1f)},
                                               std::pair{"light", QColor(0xf2, 0xf2, 0xf2)},
                                               std::pair{"grey", QColor(0x80, 0x80, 0x80)},
                                               std::pair{"blue", QColor(0x34, 0x65, 0xa4)}})
                QTest::addRow("%s panel, %d px", name, size) << size << colour;
    }
    // A good share of the bell differs from the panel by half the range of brightness:
    // its outline on light panels, its inside on dark ones.
    void theBellStandsOutOnAnyPanel() {
        QFETCH(int, size);
        QFETCH(QColor, panel);
        const QImage icon = StatusBarController::trayImage(size, QString());
        const QImage shown = onPanel(icon, panel);
        int drawn = 0, standingOut = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (icon.pixelColor(x, y).alpha() < 128)
                    continue;
                ++drawn;
                standingOut +=
                    std::abs(luminance(shown.pixelColor(x, y)) - luminance(panel)) >= 0.4;
            }
        QVERIFY2(drawn >= size * size / 5, qPrintable(QString::number(drawn)));
        QVERIFY2(standingOut * 4 >= drawn,
                 qPrintable(QStringLiteral("%1 of %2").arg(standingOut).arg(drawn)));
    }

    void theBadgeStaysInsideTheSlotAndLeavesTheBell_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("badge");
        for (int size : {16, 22, 24, 32})
            for (const char* badge : {"1", "12", "99+"})
                QTest::addRow("%s at %d px", badge, size) << size << QString::fromLatin1(badge);
    }
    void theBadgeStaysInsideTheSlotAndLeavesTheBell() {
        QFETCH(int, size);
        QFETCH(QString, badge);
        const QRectF slot(0, 0, size, size);
        const auto layout = StatusBarController::trayLayout(size, badge);
        QVERIFY(slot.contains(layout.badge));
        QVERIFY(slot.contains(layout.bell));
        // The whole text fits the pill ("99+" keeps its "+").
        QVERIFY2(QFontMetricsF(layout.font).horizontalAdvance(badge) <= layout.badge.width(),
                 qPrintable(QStringLiteral("%1 in %2")
                                .arg(QFontMetricsF(layout.font).horizontalAdvance(badge))
                                .arg(layout.badge.width())));
        QVERIFY(layout.font.pixelSize() >= 5);
        // The bell keeps its rim (at 0.74 of its height; without it, it reads as a
        // padlock): the pill starts below it, or beside the bell's middle.
        QVERIFY(layout.badge.top() >= layout.bell.top() + 0.74 * layout.bell.height() ||
                layout.badge.left() >= layout.bell.center().x());

        const QImage icon = StatusBarController::trayImage(size, badge);
        int red = 0, outside = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (isBadgeRed(icon.pixelColor(x, y))) {
                    ++red;
                    outside += !layout.badge.adjusted(-0.5, -0.5, 0.5, 0.5)
                                    .contains(QPointF(x + 0.5, y + 0.5));
                }
        QVERIFY(red >= int(layout.badge.width() * layout.badge.height() / 3));
        QCOMPARE(outside, 0);
        // The bell keeps most of itself: smaller, never covered.
        const int plain = bellPixels(StatusBarController::trayImage(size, QString()));
        QVERIFY2(bellPixels(icon) * 10 >= plain * 3,
                 qPrintable(QStringLiteral("%1 of %2").arg(bellPixels(icon)).arg(plain)));
    }

    // The icon at each size, plain and with badges, on a dark and on a light panel, four
    // times enlarged, for the documentation.
    void pictureOnPanels() {
        const int sizes[] = {16, 22, 24, 32};
        const QString badges[] = {QString(), QStringLiteral("3"), QStringLiteral("99+")};
        const QColor panels[] = {QColor(0x1d, 0x1d, 0x1f), QColor(0xf2, 0xf2, 0xf2)};
        const int cell = 40;
        QImage sheet(cell * 12, cell * 2, QImage::Format_ARGB32);
        QPainter painter(&sheet);
        for (int row = 0; row < 2; ++row) {
            painter.fillRect(0, row * cell, sheet.width(), cell, panels[row]);
            int column = 0;
            for (const QString& badge : badges)
                for (int size : sizes) {
                    painter.drawImage(column * cell + (cell - size) / 2,
                                      row * cell + (cell - size) / 2,
                                      StatusBarController::trayImage(size, badge));
                    ++column;
                }
        }
        painter.end();
        QDir().mkpath(QStringLiteral(PELMORA_SCREENSHOT_DIR));
        QVERIFY(sheet.scaled(sheet.size() * 2, Qt::KeepAspectRatio, Qt::FastTransformation)
                    .save(QStringLiteral(PELMORA_SCREENSHOT_DIR "/pelmora-tray-sizes.png")));
    }

    // No badge on a quiet day, nor with the count switched off; the count from one on.
    void noBadgeAtZero() {
        storeworld::World w;
        auto store = w.makeStore();
        QQmlEngine engine;
        StatusBarController tray(false, engine, nullptr);
        tray.attach(*store);
        QVERIFY(store->showMenuBarCount());
        QCOMPARE(tray.badgeText(), QString());
        const QImage quiet = StatusBarController::trayImage(22, tray.badgeText());
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x)
                QVERIFY(!isBadgeRed(quiet.pixelColor(x, y)));
        w.events.streams.events = {
            storeworld::event("d|1", "org.example.mail", storeworld::local(2023, 11, 15, 9))};
        store->pollOnce();
        QCOMPARE(tray.badgeText(), QStringLiteral("1"));
        store->setShowMenuBarCount(false);
        QCOMPARE(tray.badgeText(), QString());
    }
};

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    QGuiApplication app(argc, argv);
    TrayIconTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TrayIconTest.moc"
