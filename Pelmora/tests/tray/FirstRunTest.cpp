// SPDX-License-Identifier: GPL-3.0-or-later
// A new user's first run, end to end, on a private X display and session bus with dunst
// as the notification service: from an empty home Pelmora shows the first-run page (and
// never another page before it), one press of its button starts the recorder and writes
// the autostart entry, a notify-send is counted in the window; after logging out and in
// (the recorder ended, the entry run as a session runs it) it records again. Also the
// screenshots of the first-run page and of the tray icon on a dark and a light panel
// (each on a display of its own).

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Pelmora/MainWindow.h"
#include "Pelmora/PelmoraAppDelegate.h"
#include "Pelmora/StatusBarController.h"
#include "Pelmora/StoreServices.h"
#include "Pelmora/tests/TrayDesktop.h"
#include "notification-core/StreamLocation.h"
#include "pelmora-recorder/RecorderControl.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/qt/QtUtf8.h"
#include "testsupport/PrivateHome.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/XvfbSession.h"
#include "testsupport/fakes/FakeWorkspace.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <csignal>

using namespace pelmora;
using kestrum::qmltest::findByObjectName;

namespace {

QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(PELMORA_SCREENSHOT_DIR));
    return QStringLiteral(PELMORA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
}

bool notificationServiceRuns() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
}

// A program run to its end; its exit code, or -1.
int runToEnd(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(20000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Pelmora as the program builds it, on the system's services, with its main window.
struct Pelmora {
    SystemStoreServices system;
    testsupport::FakeWorkspace workspace;
    platform::LinuxLocale locale{"zh_CN"};
    std::unique_ptr<PelmoraAppDelegate> app;
    std::unique_ptr<MainWindow> controller;
    // Goes first: its bindings read the controller and the application.
    kestrum::qmltest::QmlHarness qml;
    std::vector<RecordingState::Page> pages;

    Pelmora() {
        kestrum::setupWindowEngine(qml.engine());
        ApplicationOptions options;
        options.useTray = false;
        options.exitEventLoop = [] {};
        app = std::make_unique<PelmoraAppDelegate>(system.services(), options, qml.engine());
        QObject::connect(app->store().recording(), &RecordingState::pageChanged,
                         [this] { pages.push_back(app->store().recording()->page()); });
        controller = std::make_unique<MainWindow>(MainWindowServices{
            app->store(), workspace, locale, nullptr,
            platform::qStringFromUtf8(streamsRootIn(platform::applicationDataFolder()))});
        qml.createFromUrl(mainWindowUrl(), {1080, 720},
                          {{QStringLiteral("controller"), QVariant::fromValue(controller.get())},
                           {QStringLiteral("app"), QVariant::fromValue<QObject*>(app.get())}});
        if (qml.window()) {
            app->mainWindow().setWindow(qml.window());
            app->mainWindow().showWindow();
        }
    }
    ~Pelmora() {
        if (app)
            app->mainWindow().setWindow(nullptr);
    }
    RecordingState& recording() { return *app->store().recording(); }
    QQuickItem* item(const char* name) const {
        return findByObjectName(qml.sceneRoot(), QString::fromLatin1(name));
    }
};

} // namespace

class FirstRunTest : public QObject {
    Q_OBJECT

private slots:
    void aNewUserRecordsWithOneButtonAndAgainAfterLoggingIn();
    void trayIconOnADarkPanel();
    void trayIconOnALightPanel();
};

void FirstRunTest::aNewUserRecordsWithOneButtonAndAgainAfterLoggingIn() {
    if (const auto missing = testsupport::requirePrograms({"dunst", "notify-send", "gio"}))
        QSKIP(missing->c_str());
    // The recorder that Pelmora starts is the one built beside it.
    const QString programs = QFileInfo(QStringLiteral(PELMORA_BINARY)).absolutePath();
    qputenv("PATH", (programs + QLatin1Char(':') + qEnvironmentVariable("PATH")).toLocal8Bit());
    QProcess dunst;
    dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dunst.start(QStringLiteral("dunst"), {});
    QVERIFY(testsupport::waitUntil(notificationServiceRuns, std::chrono::seconds(10)));

    Pelmora pelmora;
    QVERIFY2(pelmora.qml.window(), qPrintable(pelmora.qml.warningText()));
    QVERIFY(QTest::qWaitForWindowExposed(pelmora.qml.window()));
    // The first page shown is the first-run page; none came before it.
    QTRY_COMPARE_WITH_TIMEOUT(pelmora.recording().page(), RecordingState::Page::FirstRun, 10000);
    QCOMPARE(pelmora.pages, std::vector{RecordingState::Page::FirstRun});
    QVERIFY(pelmora.item("firstRunPage")->isVisible());
    QVERIFY(!pelmora.item("permissionPage")->isVisible());
    QVERIFY(pelmora.qml.showsText(QStringLiteral("开始记录通知")));
    QCOMPARE(pelmora.item("recorderStatus")->property("text").toString(),
             QStringLiteral("通知记录器未运行"));
    QVERIFY(pelmora.qml.waitForFrame());
    pelmora.qml.window()->grabWindow().save(screenshotPath(QStringLiteral("pelmora-first-run")));

    // One press of the button.
    QQuickItem* button = pelmora.item("startRecordingButton");
    QVERIFY(button && button->isVisible());
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(pelmora.qml.window(), Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(pelmora.recording().running() && !pelmora.recording().busy(), 15000);
    QVERIFY(pelmora.recording().autostart());
    QCOMPARE(pelmora.app->store().toast(),
             std::optional<std::string>("已开始记录通知，以后登录时也会自动记录"));
    const int firstPid = runningRecorderPid();
    QVERIFY(firstPid > 1);
    QCOMPARE(pelmora.item("recorderStatus")->property("text").toString(),
             QStringLiteral("通知记录器正在运行"));

    QCOMPARE(runToEnd(QStringLiteral("notify-send"),
                      {QStringLiteral("-a"), QStringLiteral("First Run"), QStringLiteral("你好")}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(pelmora.app->store().todayCount(), 1, 15000);
    QTRY_COMPARE(pelmora.recording().page(), RecordingState::Page::Timeline);
    QVERIFY(pelmora.item("timeline")->isVisible());

    // Logging out ends the recorder; logging in runs the autostart entry.
    QVERIFY(::kill(firstPid, SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(runningRecorderPid() == 0, 10000);
    QString output;
    QCOMPARE(runToEnd(QStringLiteral("gio"),
                      {QStringLiteral("launch"), QString::fromStdString(recorderAutostartPath())},
                      &output),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(runningRecorderPid() > 1, 10000);
    QVERIFY(runningRecorderPid() != firstPid);
    QCOMPARE(runToEnd(QStringLiteral("notify-send"),
                      {QStringLiteral("-a"), QStringLiteral("First Run"), QStringLiteral("再见")}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(pelmora.app->store().todayCount(), 2, 15000);
    QVERIFY(pelmora.recording().running());

    // The settings' switch turns it off for good.
    pelmora.recording().setEnabled(false);
    QTRY_VERIFY_WITH_TIMEOUT(!pelmora.recording().running() && !pelmora.recording().busy(), 15000);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(recorderAutostartPath())));
    QCOMPARE(pelmora.recording().page(), RecordingState::Page::Timeline);
    KESTRUM_VERIFY_NO_QML_WARNINGS(pelmora.qml);
    dunst.terminate();
    dunst.waitForFinished(5000);
}

// The icon as a tray shows it, with the largest badge, on a panel of `tint`; the picture
// is kept for the documentation. The host is started again when it has shown nothing
// after a while: under load trayer sometimes never draws its first window.
void shootTray(const char* name, const QString& tint) {
    if (const auto missing = testsupport::requirePrograms({"trayer"}))
        QSKIP(missing->c_str());
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot;
    int panelColumn = 2; // a column of the panel away from the icon
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        QProcess trayer;
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("left"), QStringLiteral("--height"), QStringLiteral("24"),
                      QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                      QStringLiteral("--width"), QStringLiteral("96"),
                      QStringLiteral("--transparent"), QStringLiteral("true"),
                      QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"),
                      QStringLiteral("0x") + tint});
        QVERIFY(trayer.waitForStarted());
        QVERIFY(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
        QSystemTrayIcon icon;
        QIcon picture;
        for (int size : {16, 22, 24, 32, 48})
            picture.addPixmap(
                QPixmap::fromImage(StatusBarController::trayImage(size, QStringLiteral("99+"))));
        icon.setIcon(picture);
        icon.show();
        // The panel around the icon, once the host shows the badge's red.
        const auto badgeShown = [&] {
            const QRect slot = icon.geometry();
            if (slot.isEmpty())
                return false;
            // The whole panel: 96 pixels from the screen's left edge.
            shot = screen->grabWindow(0, 0, slot.y(), 96, slot.height()).toImage();
            panelColumn = slot.center().x() < 48 ? 93 : 2;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 200 && c.green() < 140 && c.blue() < 160)
                        return true;
                }
            return false;
        };
        shown = QTest::qWaitFor(badgeShown, 8000);
        icon.hide();
        trayer.terminate();
        trayer.waitForFinished(5000);
    }
    QVERIFY2(shown, "the tray host never showed the icon");
    shot.scaled(shot.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation)
        .save(screenshotPath(QStringLiteral("pelmora-tray-%1").arg(QString::fromLatin1(name))));
    // The panel is the colour asked for around the icon.
    const QColor panel = shot.pixelColor(panelColumn, shot.height() / 2);
    const QColor asked = QColor::fromString(QLatin1Char('#') + tint);
    QVERIFY2(std::abs(panel.red() - asked.red()) < 40, qPrintable(panel.name()));
}

void FirstRunTest::trayIconOnADarkPanel() {
    shootTray("dark", QStringLiteral("1d1d1f"));
}

void FirstRunTest::trayIconOnALightPanel() {
    shootTray("light", QStringLiteral("f2f2f2"));
}

int main(int argc, char** argv) {
    // The tray screenshots start displays with tray hosts of their own.
    return pelmora::testing::runOnTrayDesktop(
        argc, argv,
        [&](QApplication&) {
            FirstRunTest test;
            return QTest::qExec(&test, argc, argv);
        },
        false);
}

#include "FirstRunTest.moc"
