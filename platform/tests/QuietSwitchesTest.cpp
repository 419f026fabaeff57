// SPDX-License-Identifier: GPL-3.0-or-later
// The quiet switches on private session buses: XFCE's in a D-Bus-started xfconfd, read
// back with xfconf-query; dunst's in a running dunst (under Xvfb), read back with
// `dunstctl is-paused`; Plasma's through a stand-in for its notification server that
// keeps inhibitions as the server does (each belongs to the connection that asked for
// it, and ends when that connection leaves the bus). GNOME's is tested through
// "pelmora --quiet" with dconf.
#include "platform/linux/QuietSwitches.h"

#include "testsupport/PrivateBus.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/TempDir.h"
#include "testsupport/XvfbSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using testsupport::PrivateBus;

// A program run with the private bus as its session bus: its output, or "exit N".
QString runOnBus(const QString& address, const QString& program, const QStringList& arguments,
                 const QString& display = {}) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(10000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("exit %1").arg(process.exitCode());
    return QString::fromUtf8(process.readAllStandardOutput());
}

template <class Condition> bool waitFor(Condition condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(XfceQuietSwitch, WritesDoNotDisturbAndReadsTheHandsChangeBack) {
    if (const auto missing = testsupport::requirePrograms({"xfconf-query", "dbus-daemon"}))
        GTEST_SKIP() << *missing;
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const auto query = [&](const QStringList& more) {
        return runOnBus(bus.address, QStringLiteral("xfconf-query"),
                        QStringList{QStringLiteral("-c"), QStringLiteral("xfce4-notifyd"),
                                    QStringLiteral("-p"), QStringLiteral("/do-not-disturb")} +
                            more);
    };
    auto quiet = platform::makeXfceQuietSwitch(bus.address.toStdString());
    ASSERT_TRUE(quiet->usable());
    EXPECT_EQ(quiet->quiet(), false); // never set
    ASSERT_TRUE(quiet->setQuiet(true));
    EXPECT_EQ(query({}), QStringLiteral("true\n"));
    EXPECT_EQ(quiet->quiet(), true);
    ASSERT_EQ(query({QStringLiteral("-s"), QStringLiteral("false")}), QString());
    EXPECT_EQ(quiet->quiet(), false);
    // Another type in its place, as another program may leave it: unknown, not "off".
    ASSERT_EQ(query({QStringLiteral("-r")}), QString());
    ASSERT_EQ(query({QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("string"),
                     QStringLiteral("-s"), QStringLiteral("yes")}),
              QString());
    EXPECT_EQ(quiet->quiet(), std::nullopt);
}

TEST(XfceQuietSwitch, WithoutTheServiceIsNotUsable) {
    if (const auto missing = testsupport::requirePrograms({"dbus-daemon"}))
        GTEST_SKIP() << *missing;
    testsupport::TempDir dir("quiet-bus");
    PrivateBus bus(PrivateBus::withoutServices(dir));
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const std::string address = bus.address.toStdString();
    EXPECT_FALSE(platform::makeXfceQuietSwitch(address)->usable());
    EXPECT_FALSE(platform::makeDunstQuietSwitch(address)->usable());
    EXPECT_FALSE(platform::makeKdeQuietSwitch(address)->usable());
    EXPECT_EQ(platform::notificationDaemonName(address), "");
}

TEST(DunstQuietSwitch, PausesTheRunningDunst) {
    auto programs = testsupport::XvfbSession::programs({});
    programs.insert(programs.end(), {"dbus-daemon", "dunst", "dunstctl"});
    if (const auto missing = testsupport::requirePrograms(programs))
        GTEST_SKIP() << *missing;
    testsupport::XvfbSession display({});
    ASSERT_TRUE(display.ok()) << "no X display for dunst: " << display.error();
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const std::string address = bus.address.toStdString();
    QProcess dunst;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.display()));
    dunst.setProcessEnvironment(env);
    dunst.start(QStringLiteral("dunst"), {});
    ASSERT_TRUE(waitFor([&] { return platform::notificationDaemonName(address) == "dunst"; }))
        << dunst.readAllStandardError().toStdString();

    const auto isPaused = [&] {
        return runOnBus(bus.address, QStringLiteral("dunstctl"), {QStringLiteral("is-paused")},
                        QString::fromStdString(display.display()));
    };
    auto quiet = platform::makeDunstQuietSwitch(address);
    ASSERT_TRUE(quiet->usable());
    EXPECT_EQ(quiet->quiet(), false);
    ASSERT_TRUE(quiet->setQuiet(true));
    EXPECT_EQ(isPaused(), QStringLiteral("true\n"));
    EXPECT_EQ(quiet->quiet(), true);
    runOnBus(bus.address, QStringLiteral("dunstctl"),
             {QStringLiteral("set-paused"), QStringLiteral("false")},
             QString::fromStdString(display.display()));
    EXPECT_EQ(quiet->quiet(), false);
    // dunst is no desktop's daemon: only its own name picks it.
    EXPECT_EQ(platform::desktopFromDaemon("dunst"), platform::SessionDesktop::none);
    dunst.terminate();
    dunst.waitForFinished();
}

// Plasma's notification server as its D-Bus interface describes it: Inhibit returns a
// cookie that UnInhibit ends, `Inhibited` is true while any inhibition lasts, and an
// inhibition ends when the connection that holds it leaves the bus.
class PlasmaServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)
public:
    explicit PlasmaServer(QDBusConnection bus)
        : watcher_(QString(), bus, QDBusServiceWatcher::WatchForUnregistration) {
        watcher_.setParent(this);
        connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString& name) {
                    for (auto i = holders_.begin(); i != holders_.end();)
                        i = i.value() == name ? holders_.erase(i) : std::next(i);
                });
    }
    bool inhibited() const { return !holders_.isEmpty(); }
public slots:
    uint Inhibit(const QString&, const QString&, const QVariantMap&) {
        holders_.insert(++last_, message().service());
        watcher_.addWatchedService(message().service());
        return last_;
    }
    void UnInhibit(uint cookie) { holders_.remove(cookie); }
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("KDE");
        version = QStringLiteral("2.0");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("Plasma");
    }

private:
    QDBusServiceWatcher watcher_;
    QHash<uint, QString> holders_;
    uint last_ = 0;
};

TEST(KdeQuietSwitch, HoldsItsOwnInhibitionAndEndsOnlyThat) {
    if (const auto missing = testsupport::requirePrograms({"dbus-daemon"}))
        GTEST_SKIP() << *missing;
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const std::string address = bus.address.toStdString();
    // The server answers on a thread of its own: the switches' calls block this one.
    QThread thread;
    QDBusConnection serverBus = bus.connect(QStringLiteral("plasma-server"));
    auto* server = new PlasmaServer(serverBus);
    server->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, server, &QObject::deleteLater);
    thread.start();
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server,
                                         QDBusConnection::ExportAllSlots |
                                             QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    EXPECT_EQ(platform::desktopFromDaemon(platform::notificationDaemonName(address)),
              platform::SessionDesktop::kde);
    auto mine = platform::makeKdeQuietSwitch(address);
    auto other = platform::makeKdeQuietSwitch(address);
    ASSERT_TRUE(mine->usable());
    EXPECT_FALSE(mine->outlivesCaller());
    EXPECT_EQ(mine->quiet(), false);
    ASSERT_TRUE(mine->setQuiet(true));
    EXPECT_EQ(other->quiet(), true);
    // Another program's inhibition is not this one's to end.
    other->setQuiet(false);
    EXPECT_EQ(mine->quiet(), true);
    ASSERT_TRUE(mine->setQuiet(false));
    EXPECT_EQ(other->quiet(), false);

    ASSERT_TRUE(other->setQuiet(true));
    other.reset(); // its holder goes: quiet ends with it
    EXPECT_EQ(mine->quiet(), false);
    thread.quit();
    thread.wait();
}

} // namespace

#include "QuietSwitchesTest.moc"
