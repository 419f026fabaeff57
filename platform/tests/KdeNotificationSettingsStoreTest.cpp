// Plasma's switches in plasmanotifyrc, through the desktop's kreadconfig5/kwriteconfig5,
// in the private home the test main gives this process, with a private session bus
// that a listener watches for ConfigChanged.
#include "platform/linux/KdeNotificationSettingsStore.h"

#include "testsupport/SignalWaiter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using ConfigChanges = QHash<QString, QByteArrayList>;

// Switches an application's notifications off and on through the store, then checks what the store
// reads back, the text of the config file and the change signal on the bus. The fixture starts the
// bus, writes a config file with two applications and opens two connections, one handed to the
// store and one for this listener. The listener keeps each change it receives and emits arrived,
// so that a test can wait for delivery.
class ConfigListener : public QObject {
    Q_OBJECT
public:
    std::vector<ConfigChanges> received;
signals:
    void arrived();
public slots:
    void configChanged(const QDBusMessage& message) {
        if (message.arguments().size() == 1) {
            // The argument arrives still marshalled, as a QDBusArgument, and is unpacked into a
            // map from group name to the names of the changed keys.
            received.push_back(
                qdbus_cast<ConfigChanges>(message.arguments().front().value<QDBusArgument>()));
            emit arrived();
        }
    }
};

// With XDG_CONFIG_HOME unset, the path would be relative to the current folder.
std::filesystem::path configFile() {
    return std::filesystem::path(qgetenv("XDG_CONFIG_HOME").toStdString()) / "plasmanotifyrc";
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class KdeStore : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp at the first missing program, but TearDown still runs and so
        // has to cope with a bus that was never started.
        for (const char* tool : {"kreadconfig5", "kwriteconfig5", "dbus-daemon"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        qDBusRegisterMetaType<QByteArrayList>();
        qDBusRegisterMetaType<ConfigChanges>();
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
        // The daemon prints its address on standard output, so there is nothing to connect to
        // until this line has arrived.
        ASSERT_TRUE(bus.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(bus.readLine().trimmed());
        std::filesystem::create_directories(configFile().parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on file
        // before other programs read it.
        std::ofstream(configFile()) << "[Applications][org.example.Noisy]\nShowBadges=false\n\n"
                                       "[Applications][org.example.Other]\nShowPopups=false\n";
        store = platform::makeKdeNotificationSettingsStore(
            QDBusConnection::connectToBus(address, QStringLiteral("kde-store")));
        listening = QDBusConnection::connectToBus(address, QStringLiteral("kde-listener"));
        // The empty service name accepts the signal from whichever sender, as the store's
        // connection has no well-known name to match. Subscribing here, before a test changes a
        // setting, keeps the signal from being missed.
        ASSERT_TRUE(listening.connect(
            QString(), QStringLiteral("/plasmanotifyrc"), QStringLiteral("org.kde.kconfig.notify"),
            QStringLiteral("ConfigChanged"), &listener, SLOT(configChanged(QDBusMessage))));
    }
    void TearDown() override {
        // Qt keeps connections by name: without this, the next test's connectToBus would get the
        // old connection to a bus that is gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("kde-store"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kde-listener"));
        bus.kill();
        bus.waitForFinished();
        std::filesystem::remove(configFile());
    }

    QProcess bus;
    // A placeholder without a connection, since QDBusConnection has no default constructor; SetUp
    // replaces it.
    QDBusConnection listening{QString()};
    ConfigListener listener;
    std::shared_ptr<platform::NotificationSettingsStore> store;
};

TEST_F(KdeStore, OffWritesBothKeysInTheNestedGroupAndTellsPlasma) {
    ASSERT_TRUE(store->usable());
    // ShowBadges=false on its own does not count as off.
    EXPECT_EQ(store->enabled("org.example.Noisy"), true);
    EXPECT_EQ(store->enabled("org.example.Other"), true); // history still shows it

    // Made before the change, so that a signal arriving early is not lost.
    testsupport::SignalWaiter arrived(&listener, &ConfigListener::arrived);
    ASSERT_TRUE(store->setEnabled("org.example.Noisy", false));
    EXPECT_EQ(store->enabled("org.example.Noisy"), false);
    EXPECT_EQ(contents(configFile()), "[Applications][org.example.Noisy]\nShowBadges=false\n"
                                      "ShowInHistory=false\nShowPopups=false\n\n"
                                      "[Applications][org.example.Other]\nShowPopups=false\n");
    ASSERT_TRUE(arrived.waitFor(1));
    ASSERT_EQ(listener.received.size(), 1u);
    // The character \x1d joins the nested group names into one map key. The order of the key names
    // is compared too: ShowPopups comes first here, although the file lists it last.
    const ConfigChanges expected{
        {QStringLiteral("Applications\x1dorg.example.Noisy"), {"ShowPopups", "ShowInHistory"}}};
    EXPECT_EQ(listener.received.front(), expected);

    ASSERT_TRUE(store->setEnabled("org.example.Noisy", true));
    EXPECT_EQ(store->enabled("org.example.Noisy"), true);
}

// An entry the desktop's administrator locked ([$i]) is not changed, and says so by
// reading back its old value.
TEST_F(KdeStore, ALockedGroupReadsBackUnchanged) {
    std::ofstream(configFile(), std::ios::app) << "\n[Applications][org.example.Locked][$i]\n"
                                                  "ShowPopups=true\n";
    // The return value is left unchecked, because the test is about what is read back afterwards.
    store->setEnabled("org.example.Locked", false);
    EXPECT_EQ(store->enabled("org.example.Locked"), true);
}

} // namespace

#include "KdeNotificationSettingsStoreTest.moc"
