// SPDX-License-Identifier: GPL-3.0-or-later
// What needs a graphical application: the system clipboard and application icons.

#include "StoreWorld.h"
#include "platform/qt/QtClipboard.h"
#include "testsupport/PrivateHome.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>

using namespace pelmora;
using namespace storeworld;

// QTest::qExec runs each private slot as a test of its own. The slots share the one system
// clipboard, so each puts its own content there before checking it.
class StoreGuiChecks : public QObject {
    Q_OBJECT

private slots:
    void clipboardHoldsThePlainTextAlone() {
        // Rich text is put there first so that a leftover HTML form would show up beside the new
        // plain text. The clipboard takes ownership of the object, so it is not deleted here.
        auto* html = new QMimeData;
        html->setHtml("<b>old</b>");
        QGuiApplication::clipboard()->setMimeData(html);
        platform::QtClipboard clipboard;
        QVERIFY(clipboard.setText("信息\ncom.apple.MobileSMS"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("信息\ncom.apple.MobileSMS"));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasHtml());
        QCOMPARE(clipboard.text(), std::optional<std::string>("信息\ncom.apple.MobileSMS"));
    }

    void copyingAnEventReachesTheSystemClipboard() {
        World w;
        platform::QtClipboard clipboard;
        auto services = w.services();
        // The services are listed again to put the real clipboard in place of the fake one. The
        // final false keeps polling off, so the store reads events only at pollOnce().
        NotifyStore store(StoreServices{services.clock, services.timers, services.locale,
                                        services.desktopEntries, services.workspace,
                                        services.savePanel, clipboard, services.preferences,
                                        services.files, services.events, services.archivePath},
                          false);
        // The qualification is needed: inside a QObject class a plain event would find
        // QObject::event. The UUID "U-1" becomes the third line of the copied text.
        w.events.streams.events = {
            storeworld::event("d|1", "com.apple.MobileSMS", local(2023, 11, 15, 9), "U-1")};
        store.pollOnce();
        store.copyRecord(QStringLiteral("d|1"));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("信息\ncom.apple.MobileSMS\nU-1"));
        QCOMPARE(store.toast(), std::optional<std::string>("已复制事件信息"));
    }

    void applicationIcons() {
        World w;
        const QString png = QString::fromStdString(w.dir.str() + "/app.png");
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(png));
        // One entry for each form of icon value: an absolute path that exists, a theme name, an
        // absolute path to nothing, a relative path and an empty value.
        w.entries.add("org.example.file", "File", png.toStdString());
        w.entries.add("org.example.themed", "Themed", "utilities-terminal");
        w.entries.add("org.example.gone", "Gone", "/nonexistent/icon.png");
        w.entries.add("org.example.relative", "Relative", "icons/app.png");
        w.entries.add("org.example.none", "None", "");
        auto store = w.makeStore();
        const QString generic = QStringLiteral("application-x-executable");

        QCOMPARE(store->appIconSource("org.example.file"), png);
        QCOMPARE(store->appIconSource("org.example.themed"), QStringLiteral("utilities-terminal"));
        QCOMPARE(store->appIconSource("org.example.gone"), generic);
        QCOMPARE(store->appIconSource("org.example.relative"), generic);
        QCOMPARE(store->appIconSource("org.example.none"), generic);
        // An application without a desktop entry gives an empty source, not the generic icon,
        // which is for entries whose icon cannot be used.
        QCOMPARE(store->appIconSource("org.example.missing"), QString());

        const auto file = store->appIcon("org.example.file");
        QVERIFY(file && !file->isNull());
        // 16 by 16 is the size of the image saved above.
        QVERIFY(file->availableSizes().contains(QSize(16, 16)));
        for (const char* id : {"org.example.themed", "org.example.gone", "org.example.none"}) {
            const auto icon = store->appIcon(id);
            QVERIFY2(icon && !icon->isNull(), id);
            // A QIcon can be non-null and still have nothing to draw, so a pixmap is asked for as
            // well. This relies on the theme chosen in main().
            QVERIFY2(!icon->pixmap(32, 32).isNull(), id);
        }
        QVERIFY(!store->appIcon("org.example.missing"));
    }
};

int main(int argc, char** argv) {
    // Declared before the application, so it is in place when Qt starts and is destroyed after it.
    testsupport::PrivateHome home;
    QGuiApplication app(argc, argv);
    // Offscreen there is no desktop theme: name the installed one.
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    // The breeze theme must be installed under that folder, or the themed and generic icons have
    // no pixmap and applicationIcons() fails.
    QIcon::setThemeName(QStringLiteral("breeze"));
    StoreGuiChecks checks;
    // qExec returns 0 when all tests pass, which makes it fit to be the exit code.
    return QTest::qExec(&checks, argc, argv);
}

#include "StoreGuiChecks.moc"
