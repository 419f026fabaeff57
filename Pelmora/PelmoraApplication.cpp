/*
 * Runs the notification application as a tray program, from the claim on the session's one
 * instance to the end of the event loop. Store signals redraw the tray icon, and a click on it
 * opens a panel made afresh or closes the open one. The main window's close events pass through an
 * event filter that hides the window while there is a tray. The menu, a close without a tray and
 * the termination signals all end in quit(), which acts once. The QML engine is held by reference
 * and has to outlive the object.
 */
#include "Pelmora/PelmoraApplication.h"

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/Symbols.h"
#include "Pelmora/MainWindow.h"
#include "notification-core/BiomeReader.h"
#include "packaging/ProgramIdentity.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxAccessibilityClient.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxSingleInstance.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/qt/QtUtf8.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pelmora {

namespace {

// A click on the tray icon this soon after the panel closed is the click that took the
// focus away from it.
constexpr qint64 reopenGuardMs = 300;

const QColor badgeColour(250, 87, 102); // the palette's danger red

// The write end of the termination signals' pipe (a signal handler may only write).
int signalPipeWrite = -1;

void onTerminationSignal(int) {
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int saved = errno;
    if (signalPipeWrite >= 0) {
        const char byte = 1;
        // The pipe does not block. If it is full the write fails, which loses nothing: the bytes
        // already waiting wake the event loop just as well.
        [[maybe_unused]] const auto written = ::write(signalPipeWrite, &byte, 1);
    }
    errno = saved;
}

} // namespace

// The store's initialiser reads options_, so options_ has to stay declared before store_: members
// are initialised in the order of their declaration.
PelmoraApplication::PelmoraApplication(StoreServices services, ApplicationOptions options,
                                       QQmlEngine& engine, QObject* parent)
    : QObject(parent), options_(std::move(options)), engine_(engine),
      store_(std::make_unique<NotifyStore>(std::move(services), !options_.uiSmokeTest)) {
    store_->setOnOpenMainWindowRequested([this] { showMainWindow(); });
    // An explicit option wins over what the platform reports. Without a tray the constructor ends
    // here and tray_ stays null, which the other methods test for.
    const bool useTray = options_.useTray.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    if (!useTray)
        return;
    tray_ = new QSystemTrayIcon(this);
    // Held by a unique_ptr because a QMenu takes only a widget as parent, and setContextMenu()
    // does not take ownership.
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    connect(trayMenu_->addAction(QStringLiteral("打开 Pelmora")), &QAction::triggered, this,
            &PelmoraApplication::showMainWindow);
    connect(trayMenu_->addAction(QStringLiteral("立即拉取")), &QAction::triggered, this,
            &PelmoraApplication::refreshNow);
    trayMenu_->addSeparator();
    connect(trayMenu_->addAction(QStringLiteral("退出 Pelmora")), &QAction::triggered, this,
            &PelmoraApplication::quit);
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is the plain click. Other reasons, such as the request for the context
                // menu, leave the panel alone.
                if (reason == QSystemTrayIcon::Trigger)
                    togglePanel();
            });
    // The badge depends on today's count and on a setting, hence the two signals. The first
    // updateTray() comes before show(), so the icon does not appear blank.
    connect(store_.get(), &NotifyStore::todayCountChanged, this, &PelmoraApplication::updateTray);
    connect(store_.get(), &NotifyStore::settingsChanged, this, &PelmoraApplication::updateTray);
    updateTray();
    tray_->show();
}

PelmoraApplication::~PelmoraApplication() {
    if (window_)
        window_->removeEventFilter(this);
    // Panels hold this object as their "app", so they are deleted while it still exists. A panel
    // handed to deleteLater() may still be waiting if the event loop has ended; the entries of
    // those already gone are null, and deleting null does nothing.
    delete panel_;
    for (auto& closed : closedPanels_)
        delete closed;
    if (tray_)
        tray_->hide();
    // The default handlers return before the pipe closes. Otherwise a late signal could write to a
    // closed descriptor, or to one reused for something else.
    if (signalRead_ >= 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        ::close(std::exchange(signalPipeWrite, -1));
        ::close(signalRead_);
    }
}

QString PelmoraApplication::version() {
    const std::string_view text = kestrum::suiteVersion();
    // A string_view need not end in a null character, so the size is passed along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void PelmoraApplication::holdInstance(std::unique_ptr<platform::SingleInstance> instance) {
    instance_ = std::move(instance);
}

// ---------------------------------------------------------------------------------------
// The tray icon

QString PelmoraApplication::cappedCount(int count) {
    // 99 gives "99", 100 gives "99+", and a negative count gives "0".
    return count > 99 ? QStringLiteral("99+") : QString::number(std::max(count, 0));
}

QString PelmoraApplication::badgeText() const {
    // An empty text means no badge at all. A count of zero is not empty: it shows a badge reading
    // "0".
    return store_->showMenuBarCount() ? cappedCount(store_->todayCount()) : QString();
}

QString PelmoraApplication::tooltipText() const {
    // The exact count, neither capped nor dependent on the badge setting.
    return QStringLiteral("Pelmora · 今日 ") + QString::number(store_->todayCount());
}

QImage PelmoraApplication::trayImage(int size, const QString& badge, const QColor& ink) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a badge the bell steps back a little to leave the badge the lower corner.
    const int bell = badge.isEmpty() ? size : int(size * 0.82);
    const QImage symbol =
        kestrum::renderIcon(kestrum::symbolIcon(u"bell.badge.fill"), QSize(bell, bell), ink);
    painter.drawImage(QPoint(0, 0), symbol);
    if (!badge.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        // Three characters ("99+") get a smaller font. At size 32 that is 12 pixels against 15 for
        // "5"; at size 16 the computed 6 is raised to the minimum of 7.
        font.setPixelSize(std::max(7, int(size * (badge.size() > 2 ? 0.40 : 0.48))));
        painter.setFont(font);
        const QFontMetrics metrics(font);
        // The badge is at least half the icon high and never narrower than it is high, so one
        // digit sits in a circle; longer text stretches it up to the icon's full width. Half the
        // height as radius keeps the ends round.
        const int height = std::max(metrics.height() - 1, int(size * 0.5));
        const int width =
            std::min(size, std::max(height, metrics.horizontalAdvance(badge) + height / 2));
        const QRectF pill(size - width, size - height, width, height);
        QPainterPath path;
        path.addRoundedRect(pill, height / 2.0, height / 2.0);
        painter.fillPath(path, badgeColour);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, badge);
    }
    return image;
}

void PelmoraApplication::updateTray() {
    if (!tray_)
        return;
    const QString badge = badgeText();
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    // One drawing per size, so that the font and badge are fitted to each instead of being scaled.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayImage(size, badge, ink)));
    tray_->setIcon(icon);
    tray_->setToolTip(tooltipText());
}

// ---------------------------------------------------------------------------------------
// The panel

QRect PelmoraApplication::panelGeometry(const QRect& iconGeometry, const QPoint& pointer,
                                        const QRect& screen, const QSize& panelSize) {
    // A tray that reports no icon position gives an empty rectangle; the pointer then serves as an
    // anchor of one pixel. Example: a 24 by 24 icon at (1800, 1050) on a 1920 by 1080 screen, with
    // a panel of 360 by 480. Centring gives x = 1811 - 180 = 1631, held back to 1560 by the right
    // edge; opening upwards gives y = 1050 - 4 - 480 = 566.
    const QRect anchor = iconGeometry.isValid() && !iconGeometry.isEmpty()
                             ? iconGeometry
                             : QRect(pointer, QSize(1, 1));
    constexpr int gap = 4;
    int x = anchor.center().x() - panelSize.width() / 2;
    // An icon in the lower half of the screen sits in a bottom panel: open upwards.
    const bool above = anchor.center().y() > screen.center().y();
    // QRect::bottom() is the last row inside the rectangle, hence the 1: an icon on rows 0 to 23
    // puts the panel at 28.
    int y = above ? anchor.top() - gap - panelSize.height() : anchor.bottom() + 1 + gap;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A panel wider than the screen starts at its left edge.
    x = std::clamp(x, screen.left(),
                   std::max(screen.left(), screen.right() + 1 - panelSize.width()));
    y = std::clamp(y, screen.top(),
                   std::max(screen.top(), screen.bottom() + 1 - panelSize.height()));
    return QRect(QPoint(x, y), panelSize);
}

void PelmoraApplication::togglePanel() {
    if (panel_) {
        closePanel();
        return;
    }
    // Losing the focus has already closed the panel when the click arrives, so panel_ is null and
    // the click would open it again. Closed at 10000 ms, a click at 10120 is ignored and one at
    // 10300 opens it.
    if (panelClosedAtMs_ >= 0 &&
        QDateTime::currentMSecsSinceEpoch() - panelClosedAtMs_ < reopenGuardMs)
        return;
    openPanel();
}

void PelmoraApplication::openPanel() {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Pelmora/PelmoraPanel.qml")));
    if (!component.isReady()) {
        qWarning("Pelmora: the panel could not be loaded: %s", qPrintable(component.errorString()));
        return;
    }
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue(static_cast<QObject*>(this))}});
    // Null both when creation failed and when the root is not a window; the delete below covers
    // the two, as deleting null does nothing.
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (window == nullptr) {
        qWarning("Pelmora: the panel could not be created: %s",
                 qPrintable(component.errorString()));
        delete object;
        return;
    }
    // Set before the window shows, because the focus handler below compares against it.
    panel_ = window;
    const QPoint pointer = QCursor::pos();
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    // No screen is found for a point outside them all. The primary one comes next, then a fixed
    // area if there is none.
    QScreen* screen = QGuiApplication::screenAt(icon.isValid() ? icon.center() : pointer);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    window->setGeometry(panelGeometry(icon, pointer, available, window->size()));
    // It closes once it has had the focus and lost it again (a click elsewhere).
    auto hadFocus = std::make_shared<bool>(false);
    // hadFocus is shared because the handler outlives this call. The comparison with panel_
    // matters when closePanel() hides the window: that takes its focus too, and the handler must
    // not close a second time.
    connect(window, &QWindow::activeChanged, this, [this, window, hadFocus] {
        if (window->isActive())
            *hadFocus = true;
        else if (*hadFocus && panel_ == window)
            closePanel();
    });
    window->show();
    window->raise();
    window->requestActivate();
    emit panelOpenChanged();
}

void PelmoraApplication::closePanel() {
    if (!panel_)
        return;
    QQuickWindow* window = panel_;
    // Cleared before hide(), whose focus change runs the handler from openPanel() again.
    panel_ = nullptr;
    window->hide();
    // Not deleted at once, as the call may come from one of the window's own signals. Until the
    // event loop deletes it, closedPanels_ keeps track of it for the destructor.
    window->deleteLater();
    std::erase_if(closedPanels_, [](const QPointer<QQuickWindow>& p) { return p.isNull(); });
    closedPanels_.push_back(window);
    panelClosedAtMs_ = QDateTime::currentMSecsSinceEpoch();
    emit panelOpenChanged();
}

// ---------------------------------------------------------------------------------------
// The main window

void PelmoraApplication::setMainWindow(QWindow* window) {
    // The filter moves with the window, so a replaced window no longer reports its close here.
    // Null only detaches.
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
}

void PelmoraApplication::showMainWindow() {
    if (!window_)
        return;
    // The geometry saved when the window was hidden is put back only while it is hidden; a visible
    // window stays where the user has it.
    if (!window_->isVisible() && windowGeometry_)
        window_->setGeometry(*windowGeometry_);
    if (window_->windowStates() & Qt::WindowMinimized)
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->requestActivate();
    // Said once per run, since without a tray closing the window quits.
    if (!tray_ && !noTrayNoticeShown_) {
        noTrayNoticeShown_ = true;
        store_->showToast(QStringLiteral("未找到系统托盘：关闭窗口将退出 Pelmora"), false);
    }
}

bool PelmoraApplication::eventFilter(QObject* watched, QEvent* event) {
    // Once quit_ is set a close passes unhindered; hiding the window then would get in the way of
    // quitting.
    if (watched != window_ || event->type() != QEvent::Close || quit_)
        return QObject::eventFilter(watched, event);
    if (tray_) {
        // The tray brings it back: hide it, and keep it where it was.
        windowGeometry_ = window_->geometry();
        // Ignoring the event refuses the close, and returning true keeps it from the window
        // itself. The geometry is taken before hide(), for showMainWindow() to restore.
        event->ignore();
        window_->hide();
        return true;
    }
    // Without a tray nothing could bring a hidden window back.
    quit();
    return false;
}

// ---------------------------------------------------------------------------------------
// Actions

void PelmoraApplication::quit() {
    if (quit_)
        return;
    // Set before the steps below, so that a close event or another request during them does not
    // start the path again. The store shuts down before quitting() is emitted, and leaving the
    // event loop comes last.
    quit_ = true;
    closePanel();
    if (!options_.uiSmokeTest)
        store_->shutdown();
    if (tray_)
        tray_->hide();
    emit quitting();
    if (options_.exitEventLoop)
        options_.exitEventLoop();
    else
        QCoreApplication::quit();
}

// The store is the timer's context object: if it is destroyed first, the waiting call is dropped.
void PelmoraApplication::refreshNow() {
    // Its own task, as a menu action must return at once.
    QTimer::singleShot(0, store_.get(), &NotifyStore::pollOnce);
}

void PelmoraApplication::rescanAll() {
    store_->rescanAll();
}

void PelmoraApplication::focusSearch() {
    // The request is pending before the window opens, so it can be read as soon as the window
    // shows. The store's callback leads back to showMainWindow().
    store_->setPendingSearchFocusRequest(true);
    store_->requestOpenMainWindow();
}

void PelmoraApplication::openFDA() {
    store_->openFDASettings();
}

bool PelmoraApplication::toggleTodayOnly() {
    store_->setTodayOnly(!store_->todayOnly());
    // Read back from the store: the state after the switch, with the list already refreshed.
    return store_->todayOnly();
}

int PelmoraApplication::run(int argc, char** argv, bool uiSmokeTest) {
    QApplication qapp(argc, argv);
    // The name, version and desktop file name come from the program's identity; the
    // application name stays lower case so that the window class matches the desktop entry.
    QApplication::setApplicationDisplayName(QStringLiteral("Pelmora"));
    // The tray keeps the program alive; its windows come and go.
    QApplication::setQuitOnLastWindowClosed(false);
    kestrum::chooseRenderer();

    auto instance = platform::makeLinuxSingleInstance(
        {applicationID, platform::sessionBusIfAny(), platform::defaultLockFolder("pelmora")});
    // The claim's callback holds this variable by reference. A later start that calls before the
    // application exists finds null and shows nothing.
    PelmoraApplication* running = nullptr;
    switch (instance->claim([&running] {
        if (running)
            running->showMainWindow();
    })) {
    case platform::SingleInstance::Claim::OtherActivated:
        return 0;
    case platform::SingleInstance::Claim::OtherUnreachable:
        std::fputs("pelmora：本会话中已有一个 Pelmora 在运行，但它没有响应。\n", stderr);
        return 1;
    case platform::SingleInstance::Claim::First:
    // Where no claim can be made the program starts all the same, without the one-instance rule.
    case platform::SingleInstance::Claim::Unavailable:
        break;
    }

    SystemStoreServices system;
    platform::LinuxWorkspace workspace;
    platform::LinuxLocale locale;
    // Locals are destroyed in reverse order: the engine is made before the application that refers
    // to it, and the window's controller after the application whose store it uses.
    QQmlApplicationEngine engine;
    kestrum::setupWindowEngine(engine);
    ApplicationOptions options;
    options.uiSmokeTest = uiSmokeTest;
    PelmoraApplication application(system.services(), options, engine);
    running = &application;
    application.holdInstance(std::move(instance));
    application.quitOnTerminationSignals();
    MainWindow controller(
        {application.store(), workspace, locale,
         std::make_shared<platform::LinuxAccessibilityClient>(),
         platform::qStringFromUtf8(BiomeReader::streamsRoot(platform::homeFolder()))});
    // These have to be set before load(), which hands them to the root object as it is created.
    engine.setInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(&controller)},
         {QStringLiteral("app"), QVariant::fromValue(static_cast<QObject*>(&application))}});
    engine.load(mainWindowUrl());
    // A failed load shows only as an empty list of root objects.
    if (engine.rootObjects().isEmpty())
        return 1;
    application.setMainWindow(qobject_cast<QWindow*>(engine.rootObjects().constFirst()));
    application.showMainWindow();
    const int status = qapp.exec();
    // The window goes first: its bindings read the controller and the application.
    application.setMainWindow(nullptr);
    qDeleteAll(engine.rootObjects());
    return status;
}

void PelmoraApplication::quitOnTerminationSignals() {
    int fds[2];
    // Close-on-exec keeps the pipe out of started programs. Without a pipe no handlers are
    // installed, so the signals keep the action they had.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Pelmora: no pipe for termination signals: %s", std::strerror(errno));
        return;
    }
    // Both ends are stored before the handlers are installed, so the first signal already finds
    // the pipe.
    signalPipeWrite = fds[1];
    signalRead_ = fds[0];
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    // The pipe is emptied first, since the notifier fires again while bytes remain; the read ends
    // when it would block. Several signals thus come down to one quit(), run from the event loop
    // where ordinary code is allowed.
    connect(notifier, &QSocketNotifier::activated, this, [this, fd = fds[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace pelmora
