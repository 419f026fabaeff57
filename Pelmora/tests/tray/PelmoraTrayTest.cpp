// SPDX-License-Identifier: GPL-3.0-or-later
// Pelmora as a tray program, on a private X display with a window manager, a tray host
// and a session bus: the tray icon and its badge, the panel, the menus and their
// shortcuts, hiding and showing the main window, and every way of quitting.

#include "../StoreWorld.h"
#include "KestrumUI/QmlEngineSetup.h"

#include "KestrumUI/tests/QmlHarness.h"
#include "Pelmora/MainWindow.h"
#include "Pelmora/PelmoraAppDelegate.h"
#include "Pelmora/tests/SimulatedSettingsApp.h"
#include "Pelmora/tests/TrayDesktop.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QtMath>

#include <csignal>
#include <cstdlib>

using namespace pelmora;
using namespace storeworld;
using kestrum::qmltest::findByObjectName;

namespace {

const QByteArray mainWindowQml = R"(
import QtQuick
import QtQuick.Controls
import Pelmora
ApplicationWindow {
    id: window
    required property QtObject app
    width: 1080
    height: 720
    title: "Pelmora"
    menuBar: PelmoraMenuBar { app: window.app; mainWindow: window }
    TextField { objectName: "field"; anchors.centerIn: parent; width: 300; focus: true }
}
)";

// One running application over a test world, with its main window.
struct Running {
    World world;
    int exits = 0;
    // Goes after the window, as in the program.
    std::unique_ptr<PelmoraAppDelegate> app;
    kestrum::qmltest::QmlHarness qml;

    explicit Running(ApplicationOptions options = {}) {
        world.events.streams.events = {event("d|1", "org.example.mail", local(2023, 11, 15, 9))};
        options.exitEventLoop = [this] { ++exits; };
        kestrum::setupWindowEngine(qml.engine());
        app = std::make_unique<PelmoraAppDelegate>(world.services(), options, qml.engine());
        qml.create(mainWindowQml, {1080, 720}, QUrl(QStringLiteral("file:///pelmora-test.qml")),
                   {{QStringLiteral("app"), QVariant::fromValue<QObject*>(app.get())}});
        if (qml.window()) {
            app->mainWindow().setWindow(qml.window());
            app->mainWindow().showWindow();
            // Settled before a test opens the panel, whose focus the window manager would
            // otherwise hand to this window when it gets round to it.
            if (!QTest::qWaitForWindowActive(qml.window()))
                qWarning("the main window did not become active");
        }
    }
    QQuickWindow* window() const { return qml.window(); }
    QObject* menuAction(const char* name) const {
        return qml.window()->findChild<QObject*>(QString::fromLatin1(name));
    }
    int reads() const { return int(world.events.startedAtMs.size()); }
    bool archiveWritten() const { return fileContents(world.archivePath).has_value(); }
    // Opens the status panel and waits until it has slid in completely (not fading in);
    // nullptr when it did not.
    QQuickWindow* openPanel() {
        app->statusBar()->togglePopover();
        QQuickWindow* panel = app->statusBar()->panel();
        if (!panel || !QTest::qWaitForWindowExposed(panel))
            return nullptr;
        const bool opened =
            QTest::qWaitFor([&] { return panel->property("reveal").toDouble() == 1.0; });
        return opened ? panel : nullptr;
    }
};

ApplicationOptions smokeTest() {
    ApplicationOptions options;
    options.uiSmokeTest = true;
    return options;
}

ApplicationOptions noTray() {
    ApplicationOptions options;
    options.useTray = false;
    return options;
}

// Clicks a button of the panel by its object name.
bool clickPanelButton(QQuickWindow* panel, const char* name) {
    QQuickItem* button = findByObjectName(panel->contentItem(), QString::fromLatin1(name));
    if (!button || !button->isVisible())
        return false;
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(panel, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(PELMORA_SCREENSHOT_DIR));
    return QStringLiteral(PELMORA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
}

} // namespace

class PelmoraTrayTest : public QObject {
    Q_OBJECT

private slots:
    void trayIconAndBadge();
    void panelOpensClosesAndIsFresh();
    void panelFadesAndSlidesInAndOut();
    void panelButtons();
    void panelStates();
    void shortcutsStartOnePollEach();
    void todayOnlyTogglesWithItsCheckMark();
    void closingHidesAndShowingKeepsTheGeometry();
    void quittingSavesExceptInTheSmokeTest();
    void sigtermRunsTheQuitPath();
    void withoutATrayClosingQuits();
    void panelPlacement();
    void menusScreenshots();
    void theProgramIsOneInstanceAndSavesOnSigterm();
    void theMainWindowUnderTheApplication();
    void theApplicationIsMadeOfTheDesignsParts();
    void exportJSONFromTheNotificationsMenu();
    void theMainWindowsContentSizeAndPlace();
};

void PelmoraTrayTest::trayIconAndBadge() {
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    Running r;
    QVERIFY(r.app->statusBar()->trayAvailable());
    QVERIFY(r.app->statusBar()->trayIcon()->isVisible());
    // Embedded by the tray host: it has a place on the screen.
    QTRY_VERIFY(!r.app->statusBar()->trayIcon()->geometry().isEmpty());
    // No badge before anything came today.
    QCOMPARE(r.app->statusBar()->badgeText(), QString());
    r.app->store().pollOnce();
    QCOMPARE(r.app->store().todayCount(), 1);
    QCOMPARE(r.app->statusBar()->tooltipText(), QStringLiteral("Pelmora · 今日 1"));
    QCOMPARE(r.app->statusBar()->trayIcon()->toolTip(), QStringLiteral("Pelmora · 今日 1"));
    QCOMPARE(r.app->statusBar()->badgeText(), QStringLiteral("1"));
    r.app->store().setShowMenuBarCount(false);
    QCOMPARE(r.app->statusBar()->badgeText(), QString());
    QCOMPARE(StatusBarController::cappedCount(99), QStringLiteral("99"));
    QCOMPARE(StatusBarController::cappedCount(100), QStringLiteral("99+"));
    StatusBarController::trayImage(32, QStringLiteral("99+"))
        .scaled(128, 128)
        .save(screenshotPath(QStringLiteral("pelmora-tray-icon")));

    // The tray's menu as shown (without a quiet switch, no quiet item).
    QStringList texts;
    for (QAction* action : r.app->statusBar()->trayMenu()->actions())
        if (!action->isSeparator() && action->isVisible())
            texts << action->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("打开 Pelmora"), QStringLiteral("立即拉取"),
                                 QStringLiteral("退出 Pelmora")}));
}

void PelmoraTrayTest::panelOpensClosesAndIsFresh() {
    Running r;
    QVERIFY(!r.app->statusBar()->panelOpen());
    r.app->statusBar()->togglePopover();
    QVERIFY(r.app->statusBar()->panelOpen());
    QPointer<QQuickWindow> first = r.app->statusBar()->panel();
    QVERIFY(first);
    QCOMPARE(first->size(), QSize(340, 440));
    QVERIFY(first->flags() & Qt::FramelessWindowHint);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    r.app->statusBar()->togglePopover();
    QVERIFY(!r.app->statusBar()->panelOpen());
    QTRY_VERIFY(first.isNull()); // gone, not kept
    QTest::qWait(350);           // past the click that took the focus away
    r.app->statusBar()->togglePopover();
    QVERIFY(r.app->statusBar()->panelOpen());
    QVERIFY(r.app->statusBar()->panel() != nullptr);
    r.app->statusBar()->closePanel();
}

// The panel fades in while its content slides from the tray's side, and leaves the same
// way; it is no longer the panel as soon as it starts leaving, so a new one can open.
void PelmoraTrayTest::panelFadesAndSlidesInAndOut() {
    Running r;
    r.app->statusBar()->togglePopover();
    QPointer<QQuickWindow> panel = r.app->statusBar()->panel();
    QVERIFY(panel);
    QQuickItem* sheet = findByObjectName(panel->contentItem(), QStringLiteral("panelSheet"));
    QVERIFY(sheet);
    // Shown at once (the window takes the focus now), drawn faint and raised at first.
    QVERIFY(panel->isVisible());
    QVERIFY(sheet->opacity() < 1);
    QTRY_VERIFY(sheet->opacity() > 0.2);
    const double midway = sheet->opacity();
    const QImage mid = panel->grabWindow();
    if (midway < 1) {
        QVERIFY(panel->property("reveal").toDouble() == midway);
        mid.save(screenshotPath(QStringLiteral("pelmora-panel-opening")));
    }
    QTRY_COMPARE(sheet->opacity(), 1.0);
    QCOMPARE(panel->property("enterDuration").toInt(), 180);

    r.app->statusBar()->closePanel();
    QVERIFY(!r.app->statusBar()->panelOpen());
    QVERIFY(panel->isVisible()); // still leaving
    QTRY_VERIFY(sheet->opacity() < 1);
    QTRY_VERIFY(panel.isNull() || !panel->isVisible());
    QTRY_VERIFY(panel.isNull());
}

void PelmoraTrayTest::panelButtons() {
    Running r;
    r.app->store().pollOnce();
    r.window()->hide();
    // The window manager moves the focus away from the hidden window on its own time; a
    // panel opened before that could be the window it takes the focus from.
    QTRY_VERIFY(!r.window()->isActive());
    QTest::qWait(300);
    r.app->statusBar()->togglePopover();
    QQuickWindow* panel = r.app->statusBar()->panel();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowActive(panel));
    QTRY_VERIFY(findByObjectName(panel->contentItem(), QStringLiteral("recentList"))->isVisible());
    QTRY_COMPARE(panel->property("reveal").toDouble(), 1.0);
    panel->grabWindow().save(screenshotPath(QStringLiteral("pelmora-panel")));

    const int before = r.reads();
    QVERIFY(clickPanelButton(panel, "refreshButton"));
    QTRY_COMPARE(r.reads(), before + 1);
    QVERIFY(r.app->statusBar()->panelOpen());

    QVERIFY(clickPanelButton(panel, "openButton"));
    QTRY_VERIFY(r.window()->isVisible());
    QVERIFY(!r.app->statusBar()->panelOpen());

    QVERIFY(QTest::qWaitForWindowActive(r.window()));
    QTest::qWait(350);
    r.app->statusBar()->togglePopover();
    QVERIFY(r.app->statusBar()->panel());
    QVERIFY(QTest::qWaitForWindowActive(r.app->statusBar()->panel()));
    QVERIFY(clickPanelButton(r.app->statusBar()->panel(), "quitButton"));
    QTRY_COMPARE(r.exits, 1);
    QVERIFY(r.archiveWritten());
}

// What the panel's body shows: the status card (and no list) while the streams cannot be
// read, the empty line for an empty archive, and never more than eight rows.
void PelmoraTrayTest::panelStates() {
    const auto visible = [](QQuickWindow* panel, const char* name) {
        QQuickItem* item = findByObjectName(panel->contentItem(), QString::fromLatin1(name));
        return item && item->isVisible();
    };
    {
        Running r;
        r.world.events.failure = StreamReadError::noReadPermission;
        r.app->store().pollOnce();
        QQuickWindow* panel = r.openPanel();
        QVERIFY(panel);
        QVERIFY(visible(panel, "statusCard"));
        QVERIFY(!visible(panel, "recentList"));
        QCOMPARE(findByObjectName(panel->contentItem(), QStringLiteral("statusButton"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("重试"));
        QVERIFY(!kestrum::qmltest::findVisibleTexts(panel->contentItem(),
                                                    QStringLiteral("无法读取通知事件流"))
                     .isEmpty());
        // No recorder runs in this session: one line says what that means.
        QVERIFY(!kestrum::qmltest::findVisibleTexts(
                     panel->contentItem(), QStringLiteral("通知记录器未运行，新的通知不会被记录"))
                     .isEmpty());
        panel->grabWindow().save(screenshotPath(QStringLiteral("pelmora-panel-denied")));
        r.app->statusBar()->closePanel();
    }
    {
        Running r;
        r.world.events.streams.events.clear();
        r.app->store().pollOnce();
        QTest::qWait(350);
        QQuickWindow* panel = r.openPanel();
        QVERIFY(panel);
        QVERIFY(visible(panel, "emptyLine"));
        QVERIFY(!visible(panel, "statusCard"));
        r.app->store().recording()->setControls({[] { return true; }, [] { return true; }, {}, {}});
        QVERIFY(!visible(panel, "recorderLine"));
        QVERIFY(!kestrum::qmltest::findVisibleTexts(panel->contentItem(), QStringLiteral("今日 0"))
                     .isEmpty());
        panel->grabWindow().save(screenshotPath(QStringLiteral("pelmora-panel-empty")));
        r.app->statusBar()->closePanel();
    }
    {
        Running r;
        r.world.events.streams.events.clear();
        for (int i = 0; i < 12; ++i)
            r.world.events.streams.events.push_back(storeworld::event(
                "d|" + std::to_string(i), "org.example.app" + std::to_string(i % 3),
                local(2023, 11, 15, 9, i)));
        r.app->store().pollOnce();
        QTest::qWait(350);
        QQuickWindow* panel = r.openPanel();
        QVERIFY(panel);
        QCOMPARE(
            kestrum::qmltest::findVisibleTexts(panel->contentItem(), QStringLiteral("发来一条通知"))
                .size(),
            8);
        r.app->statusBar()->closePanel();
    }
}

void PelmoraTrayTest::shortcutsStartOnePollEach() {
    Running r;
    QVERIFY(QTest::qWaitForWindowActive(r.window()));
    r.world.time.advance(milliseconds(0)); // the loop's first poll
    const int before = r.reads();
    QTest::keyClick(r.window(), Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(r.reads(), before + 1);
    r.world.time.advance(milliseconds(0));
    QCOMPARE(r.reads(), before + 1);
    QTest::keyClick(r.window(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    r.world.time.advance(milliseconds(0)); // the rescan is its own task
    QTRY_COMPARE(r.reads(), before + 2);
    QTest::qWait(50);
    QCOMPARE(r.reads(), before + 2);
}

void PelmoraTrayTest::todayOnlyTogglesWithItsCheckMark() {
    Running r;
    QObject* item = r.menuAction("todayOnlyAction");
    QVERIFY(item);
    const bool firstFilter = r.app->store().todayOnly();
    QCOMPARE(item->property("checked").toBool(), false);
    QMetaObject::invokeMethod(item, "trigger");
    QCOMPARE(r.app->store().todayOnly(), !firstFilter);
    QCOMPARE(item->property("checked").toBool(), !firstFilter);
    QMetaObject::invokeMethod(item, "trigger");
    QCOMPARE(r.app->store().todayOnly(), firstFilter);
    QCOMPARE(item->property("checked").toBool(), firstFilter);
    // By its shortcut too.
    QVERIFY(QTest::qWaitForWindowActive(r.window()));
    QTest::keyClick(r.window(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(r.app->store().todayOnly(), !firstFilter);
}

void PelmoraTrayTest::closingHidesAndShowingKeepsTheGeometry() {
    Running r;
    QVERIFY(QTest::qWaitForWindowExposed(r.window()));
    r.window()->setGeometry(QRect(140, 120, 1000, 700));
    QTRY_COMPARE(r.window()->geometry().size(), QSize(1000, 700));
    const QRect before = r.window()->geometry();
    r.window()->close();
    QTRY_VERIFY(!r.window()->isVisible());
    QCOMPARE(r.exits, 0);
    QVERIFY(!r.archiveWritten());
    r.app->mainWindow().showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(r.window()));
    QTRY_COMPARE(r.window()->geometry(), before);
    // Ctrl+W closes it the same way; "聚焦搜索框" brings it back with the request set.
    QVERIFY(QTest::qWaitForWindowActive(r.window()));
    QTest::keyClick(r.window(), Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!r.window()->isVisible());
    QMetaObject::invokeMethod(r.menuAction("focusSearchAction"), "trigger");
    QTRY_VERIFY(r.window()->isVisible());
    QVERIFY(r.app->store().pendingSearchFocusRequest());
}

void PelmoraTrayTest::quittingSavesExceptInTheSmokeTest() {
    {
        Running r;
        r.app->store().pollOnce();
        QVERIFY(QTest::qWaitForWindowActive(r.window()));
        QTest::keyClick(r.window(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(r.exits, 1);
        QVERIFY(r.archiveWritten());
        r.app->quit(); // once only
        QCOMPARE(r.exits, 1);
    }
    {
        Running r(smokeTest());
        r.world.time.advance(seconds(10));
        QCOMPARE(r.reads(), 0); // no polling
        QMetaObject::invokeMethod(r.menuAction("quitAction"), "trigger");
        QCOMPARE(r.exits, 1);
        QVERIFY(!r.archiveWritten());
    }
    {
        Running r;
        r.app->store().pollOnce();
        r.app->statusBar()->trayMenu()->actions().last()->trigger(); // "退出 Pelmora"
        QCOMPARE(r.exits, 1);
        QVERIFY(r.archiveWritten());
    }
}

void PelmoraTrayTest::sigtermRunsTheQuitPath() {
    for (int signal : {SIGTERM, SIGINT}) {
        Running r;
        r.app->quitOnTerminationSignals();
        r.app->store().pollOnce();
        ::raise(signal);
        QTRY_COMPARE(r.exits, 1);
        QVERIFY(r.archiveWritten());
    }
}

void PelmoraTrayTest::withoutATrayClosingQuits() {
    {
        Running r(noTray());
        QVERIFY(!r.app->statusBar()->trayAvailable());
        QVERIFY(!r.app->statusBar()->trayIcon());
        // The window says once that there is no tray.
        QCOMPARE(r.app->store().toast().value_or(""),
                 std::string("未找到系统托盘：关闭窗口将退出 Pelmora"));
        r.app->store().pollOnce();
        QVERIFY(QTest::qWaitForWindowExposed(r.window()));
        r.window()->close();
        QCOMPARE(r.exits, 1);
        QVERIFY(r.archiveWritten());
    }
    // Without a tray the panel opens at the pointer (one harness at a time).
    Running again(noTray());
    again.app->statusBar()->togglePopover();
    QVERIFY(again.app->statusBar()->panelOpen());
    again.app->statusBar()->closePanel();
}

void PelmoraTrayTest::panelPlacement() {
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(340, 440);
    // Below a top-right icon, kept on the screen.
    QCOMPARE(StatusBarController::panelGeometry(QRect(1570, 0, 24, 24), {}, screen, size),
             QRect(1260, 28, 340, 440));
    // Above an icon in a bottom panel.
    QCOMPARE(StatusBarController::panelGeometry(QRect(800, 976, 24, 24), {}, screen, size),
             QRect(641, 532, 340, 440));
    // No icon geometry: at the pointer, kept on the screen.
    QCOMPARE(StatusBarController::panelGeometry(QRect(), QPoint(10, 10), screen, size),
             QRect(0, 15, 340, 440));
    QCOMPARE(StatusBarController::panelGeometry(QRect(), QPoint(1590, 990), screen, size),
             QRect(1260, 546, 340, 440));
}

void PelmoraTrayTest::menusScreenshots() {
    Running r;
    QVERIFY(QTest::qWaitForWindowExposed(r.window()));
    for (const char* name : {"applicationMenu", "editMenu", "notificationsMenu", "windowMenu"}) {
        QObject* menu = r.window()->findChild<QObject*>(QString::fromLatin1(name));
        QVERIFY2(menu, name);
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::qWait(300);
        r.window()->grabWindow().save(
            screenshotPath(QStringLiteral("pelmora-menu-") + QString::fromLatin1(name)));
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("opened").toBool());
    }
    QMetaObject::invokeMethod(r.menuAction("aboutAction"), "trigger");
    QObject* about = r.window()->findChild<QObject*>(QStringLiteral("aboutDialog"));
    QTRY_VERIFY(about->property("opened").toBool());
    QTest::qWait(300);
    r.window()->grabWindow().save(screenshotPath(QStringLiteral("pelmora-about")));
}

// The program itself, in a home of its own on the test's display and session bus.
class Program {
public:
    explicit Program(const QString& home) : home_(home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // In a sanitizer build the program's exit leaves the graphics stack's allocations
        // (textures of Qt Quick's image cache, or those of an unloaded Mesa driver) that no
        // suppression can name; what the application's own code allocates is checked for
        // leaks by the tests above, in this process.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                       QStringLiteral("detect_leaks=0"));
        env_ = env;
    }
    std::unique_ptr<QProcess> start(const QStringList& arguments) const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env_);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(PELMORA_BINARY), arguments);
        return process;
    }
    QString archive() const { return home_ + QStringLiteral("/.local/share/Pelmora/history.json"); }

private:
    QString home_;
    QProcessEnvironment env_;
};

bool nameOwned() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(PelmoraAppDelegate::applicationID));
}

void PelmoraTrayTest::theProgramIsOneInstanceAndSavesOnSigterm() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
    for (bool smoke : {false, true}) {
        testsupport::TempDir home("pelmora-program");
        const Program program(QString::fromStdString(home.str()));
        const QStringList arguments =
            smoke ? QStringList{QStringLiteral("--ui-smoke-test")} : QStringList{};
        auto first = program.start(arguments);
        QVERIFY(first->waitForStarted());
        QVERIFY(testsupport::waitUntil(nameOwned, seconds(20)));

        // A second start shows the first one's window and ends at once, successfully.
        auto second = program.start(arguments);
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);

        // A session ending: SIGTERM runs the quit path.
        first->terminate();
        QVERIFY(first->waitForFinished(20000));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(QFileInfo::exists(program.archive()), !smoke);
        QVERIFY(testsupport::waitUntil([] { return !nameOwned(); }, seconds(5)));
    }
}

// The program's own main window under the application: its menu bar, its shortcuts and
// its close button go through the application.
void PelmoraTrayTest::theMainWindowUnderTheApplication() {
    World world;
    world.events.streams.events = {
        storeworld::event("d|1", "org.example.mail", local(2023, 11, 15, 9))};
    int exits = 0;
    ApplicationOptions options;
    options.exitEventLoop = [&] { ++exits; };
    auto settingsApp = std::make_shared<pelmora::testing::SimulatedSettingsApp>(
        world.time, pelmora::testing::SimulatedSettingsApp::Config{});
    std::unique_ptr<PelmoraAppDelegate> app;
    std::unique_ptr<MainWindow> controller;
    kestrum::qmltest::QmlHarness qml;
    kestrum::setupWindowEngine(qml.engine());
    app = std::make_unique<PelmoraAppDelegate>(world.services(), options, qml.engine());
    controller = std::make_unique<MainWindow>(MainWindowServices{
        app->store(), world.workspace, world.locale, settingsApp, QStringLiteral("/tmp/streams")});
    qml.createFromUrl(mainWindowUrl(), {1080, 720},
                      {{QStringLiteral("controller"), QVariant::fromValue(controller.get())},
                       {QStringLiteral("app"), QVariant::fromValue<QObject*>(app.get())}});
    QVERIFY2(qml.window(), qPrintable(qml.warningText()));
    app->mainWindow().setWindow(qml.window());
    app->mainWindow().showWindow();
    QVERIFY(QTest::qWaitForWindowActive(qml.window()));
    QVERIFY(qml.window()->findChild<QObject*>(QStringLiteral("notificationsMenu")));
    world.time.advance(milliseconds(0));
    const auto reads = world.events.startedAtMs.size();
    QTest::keyClick(qml.window(), Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(world.events.startedAtMs.size(), reads + 1);
    QTest::qWait(300);
    qml.window()->grabWindow().save(screenshotPath(QStringLiteral("pelmora-window-menubar")));
    qml.window()->close();
    QTRY_VERIFY(!qml.window()->isVisible());
    QCOMPARE(exits, 0);
    KESTRUM_VERIFY_NO_QML_WARNINGS(qml);
    app->mainWindow().setWindow(nullptr);
}

// The delegate's parts are the ones the views and the tray use, and the menu handler holds
// the store without keeping it alive.
void PelmoraTrayTest::theApplicationIsMadeOfTheDesignsParts() {
    Running r;
    QCOMPARE(r.app->property("menuHandler").value<MenuActionHandler*>(), r.app->menuHandler());
    QCOMPARE(r.app->property("statusBar").value<StatusBarController*>(), r.app->statusBar());
    QCOMPARE(r.app->mainWindow().window(), r.window());
    // The panel's close button reaches the status bar controller through the delegate.
    r.app->statusBar()->togglePopover();
    QQuickWindow* panel = r.app->statusBar()->panel();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QVERIFY(clickPanelButton(panel, "openButton"));
    QTRY_VERIFY(!r.app->statusBar()->panelOpen());

    World world;
    MenuActionHandler handler;
    {
        NotifyStore store(world.services(), false);
        handler.setStore(&store);
        QVERIFY(handler.toggleTodayOnly());
        QVERIFY(store.todayOnly());
        handler.focusSearch();
        QVERIFY(store.pendingSearchFocusRequest());
    }
    // The store is gone: every action does nothing.
    QVERIFY(!handler.toggleTodayOnly());
    handler.exportJSON();
    handler.refreshNow();
    handler.rescanAll();
    world.time.advance(milliseconds(0));
    QCOMPARE(world.events.startedAtMs.size(), std::size_t(0));
}

// "导出 JSON…" in the 通知 menu asks the main window for a JSON export and brings the
// window back when it was closed.
void PelmoraTrayTest::exportJSONFromTheNotificationsMenu() {
    Running r;
    QObject* menu = r.menuAction("notificationsMenu");
    QVERIFY(menu);
    QObject* action = menu->findChild<QObject*>(QStringLiteral("exportJSONAction"));
    QVERIFY(action);
    QCOMPARE(action->property("text").toString(), QStringLiteral("导出 JSON…"));
    r.window()->close();
    QTRY_VERIFY(!r.window()->isVisible());
    QVERIFY(!r.app->store().pendingExportRequest());
    QMetaObject::invokeMethod(action, "trigger");
    QVERIFY(r.app->store().pendingExportRequest());
    QTRY_VERIFY(r.window()->isVisible());
    QCOMPARE(r.exits, 0);
}

// The designed size is the content's, with the menu bar on top of it, and the program
// (not the window manager) centres the window on its screen when it first shows it.
void PelmoraTrayTest::theMainWindowsContentSizeAndPlace() {
    World world;
    ApplicationOptions options;
    options.exitEventLoop = [] {};
    auto settingsApp = std::make_shared<pelmora::testing::SimulatedSettingsApp>(
        world.time, pelmora::testing::SimulatedSettingsApp::Config{});
    kestrum::qmltest::QmlHarness qml;
    kestrum::setupWindowEngine(qml.engine());
    PelmoraAppDelegate app(world.services(), options, qml.engine());
    MainWindow controller(MainWindowServices{app.store(), world.workspace, world.locale,
                                             settingsApp, QStringLiteral("/tmp/streams")});
    // As the program creates it: hidden until its controller has placed it.
    QQmlComponent component(&qml.engine(), mainWindowUrl());
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(&controller)},
         {QStringLiteral("app"), QVariant::fromValue<QObject*>(&app)},
         {QStringLiteral("visible"), false}}));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    QVERIFY2(window, qPrintable(component.errorString()));
    QVERIFY(!window->isVisible());
    app.mainWindow().setWindow(window);
    app.mainWindow().showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* content = window->property("contentItem").value<QQuickItem*>();
    auto* bar = window->property("menuBar").value<QQuickItem*>();
    QVERIFY(content && bar);
    QVERIFY(bar->height() > 0);
    QTRY_COMPARE(content->size(), QSizeF(1080, 720));
    QCOMPARE(content->y(), bar->height());
    QCOMPARE(window->minimumSize(), QSize(920, 620 + qCeil(bar->height())));
    // Centred on the screen's free area; the frame the window manager adds may move the
    // window by its own size at most.
    const QRect available = window->screen()->availableGeometry();
    const QMargins frame = window->frameMargins();
    const QPoint offset = window->geometry().center() - available.center();
    QVERIFY2(std::abs(offset.x()) <= frame.left() + frame.right() + 1 &&
                 std::abs(offset.y()) <= frame.top() + frame.bottom() + 1,
             qPrintable(QStringLiteral("window %1,%2 %3×%4 on %5,%6 %7×%8")
                            .arg(window->x())
                            .arg(window->y())
                            .arg(window->width())
                            .arg(window->height())
                            .arg(available.x())
                            .arg(available.y())
                            .arg(available.width())
                            .arg(available.height())));
    app.mainWindow().setWindow(nullptr);
}

int main(int argc, char** argv) {
    return pelmora::testing::runOnTrayDesktop(argc, argv, [&](QApplication&) {
        PelmoraTrayTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "PelmoraTrayTest.moc"
