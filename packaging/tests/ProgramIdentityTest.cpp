// SPDX-License-Identifier: GPL-3.0-or-later
// The identity a program declares before its application object exists is what the
// GUI application then carries: names, version and the icon at the rendered sizes.
// (The installed window's WM_CLASS and _NET_WM_ICON are checked by install-test.sh.)

#include "packaging/ProgramIdentity.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <QWindow>

class ProgramIdentityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesFollowTheCommand() {
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("sorvane"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("sorvane"));
        QCOMPARE(QGuiApplication::applicationVersion().toStdString(),
                 std::string(kestrum::suiteVersion()));
        QCOMPARE(kestrum::versionText("sorvane"),
                 "sorvane " + std::string(kestrum::suiteVersion()) + "\n");
        QVERIFY(!kestrum::suiteVersion().empty());
    }

    void windowIconHasTheRenderedSizes() {
        const QIcon icon = QGuiApplication::windowIcon();
        QVERIFY(!icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY2(sizes.contains(QSize(48, 48)), qPrintable(QDebug::toString(sizes)));
        QVERIFY2(sizes.contains(QSize(256, 256)), qPrintable(QDebug::toString(sizes)));
    }

    // Sorvane's icon, teal to blue (Vantrel's indigo and Pelmora's violet have as much red
    // as green): opaque inside, clear at the corners.
    void iconIsTheProgramsOwn() {
        const QImage image = QGuiApplication::windowIcon().pixmap(QSize(48, 48)).toImage();
        QCOMPARE(image.size(), QSize(48, 48));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        const QColor base = image.pixelColor(10, 40);
        QCOMPARE(base.alpha(), 255);
        QVERIFY2(base.blue() > base.red() + 80, qPrintable(base.name()));
        QVERIFY2(base.green() > base.red() + 60, qPrintable(base.name()));
    }

    void windowsWithoutTheirOwnIconShowIt() {
        QWindow window;
        QCOMPARE(window.icon().cacheKey(), QGuiApplication::windowIcon().cacheKey());
    }
};

int main(int argc, char** argv) {
    kestrum::setProgramIdentity("sorvane");
    QGuiApplication app(argc, argv);
    ProgramIdentityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProgramIdentityTest.moc"
