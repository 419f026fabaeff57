// SPDX-License-Identifier: GPL-3.0-or-later
// The stores of KDE Plasma and XFCE, in the private home the test main gives this
// process, each with a private session bus: Plasma's switches in plasmanotifyrc through
// the desktop's kreadconfig5/kwriteconfig5, watched by a listener for ConfigChanged;
// XFCE's in xfconf, through a D-Bus-started xfconfd, read back with xfconf-query.
#include "platform/linux/KdeNotificationSettingsStore.h"
#include "platform/linux/XfceNotificationSettingsStore.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/TempDir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testsupport::PrivateBus;

using ConfigChanges = QHash<QString, QByteArrayList>;

// Decodes ConfigChanged messages from the bus and keeps them for comparison. A test waits on
// arrived() and then reads received. The Q_OBJECT macro sits in a .cpp file, so the .moc include
// at the end of the file is needed for the signal and slot to link.
class ConfigListener : public QObject {
    Q_OBJECT
public:
    // One entry per decoded message, in order of arrival, so its size also tells how many
    // notifications were sent.
    std::vector<ConfigChanges> received;
signals:
    void arrived();
public slots:
    // Taking the whole QDBusMessage lets the slot get the map still marshalled, as a
    // QDBusArgument, and unpack it itself. A message without exactly one argument is ignored and
    // wakes no waiter.
    void configChanged(const QDBusMessage& message) {
        if (message.arguments().size() == 1) {
            received.push_back(
                qdbus_cast<ConfigChanges>(message.arguments().front().value<QDBusArgument>()));
            // Emitted after the push, so whoever it wakes already finds the entry in received.
            emit arrived();
        }
    }
};

// Depends on XDG_CONFIG_HOME pointing into the private home: the fixture overwrites this file and
// deletes it afterwards. With the variable unset the path would be relative to the working
// directory.
std::filesystem::path configFile() {
    return std::filesystem::path(qgetenv("XDG_CONFIG_HOME").toStdString()) / "plasmanotifyrc";
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an error here.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class KdeStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing =
                testsupport::requirePrograms({"kreadconfig5", "kwriteconfig5", "dbus-daemon"}))
            GTEST_SKIP() << *missing;
        // The list goes first because the map's D-Bus signature is built from that of its value
        // type.
        qDBusRegisterMetaType<QByteArrayList>();
        qDBusRegisterMetaType<ConfigChanges>();
        // Created only once the programs are known to be there, which is why the bus is a pointer
        // and not a plain member.
        bus = std::make_unique<PrivateBus>();
        const QString address = bus->address;
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon did not start";
        // ofstream creates the file but not its directories.
        std::filesystem::create_directories(configFile().parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the store first reads it. Noisy has neither switch key, Other has only one of the two:
        // the tests rely on both cases.
        std::ofstream(configFile()) << "[Applications][org.example.Noisy]\nShowBadges=false\n\n"
                                       "[Applications][org.example.Other]\nShowPopups=false\n";
        store = platform::makeKdeNotificationSettingsStore(
            QDBusConnection::connectToBus(address, QStringLiteral("kde-store")));
        // A second connection, apart from the store's, so that what the listener gets has really
        // travelled over the bus.
        listening = QDBusConnection::connectToBus(address, QStringLiteral("kde-listener"));
        // The empty service name accepts the signal from any sender. The object path is the config
        // file's name after a slash. The match must be in place before a test writes, since D-Bus
        // does not replay signals.
        ASSERT_TRUE(listening.connect(
            QString(), QStringLiteral("/plasmanotifyrc"), QStringLiteral("org.kde.kconfig.notify"),
            QStringLiteral("ConfigChanged"), &listener, SLOT(configChanged(QDBusMessage))));
    }
    // GoogleTest runs this even when SetUp skipped or failed, so each step has to cope with a bus,
    // connection or file that was never made.
    void TearDown() override {
        // Qt keeps connections by name and would hand the old one back to the next test, whose bus
        // is a new one.
        QDBusConnection::disconnectFromBus(QStringLiteral("kde-store"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kde-listener"));
        bus.reset();
        std::filesystem::remove(configFile());
    }

    std::unique_ptr<PrivateBus> bus;
    // QDBusConnection has no default constructor; the empty name gives an unconnected placeholder
    // until SetUp assigns the real one.
    QDBusConnection listening{QString()};
    ConfigListener listener;
    std::shared_ptr<platform::NotificationSettingsStore> store;
};

TEST_F(KdeStore, OffWritesBothKeysInTheNestedGroupAndTellsPlasma) {
    ASSERT_TRUE(store->usable());
    // Neither ShowPopups nor ShowInHistory is set for Noisy, and absent keys count as on.
    EXPECT_EQ(store->enabled("org.example.Noisy"), true);
    EXPECT_EQ(store->enabled("org.example.Other"), true); // history still shows it

    // Set up before the write, so that a signal arriving while setEnabled runs is not missed.
    testsupport::SignalWaiter arrived(&listener, &ConfigListener::arrived);
    ASSERT_TRUE(store->setEnabled("org.example.Noisy", false));
    EXPECT_EQ(store->enabled("org.example.Noisy"), false);
    EXPECT_EQ(contents(configFile()), "[Applications][org.example.Noisy]\nShowBadges=false\n"
                                      "ShowInHistory=false\nShowPopups=false\n\n"
                                      "[Applications][org.example.Other]\nShowPopups=false\n");
    ASSERT_TRUE(arrived.waitFor(1));
    // Two keys change but one message must announce them both; a message per key would fail here.
    ASSERT_EQ(listener.received.size(), 1u);
    // The nested group arrives as a single map key, its two levels joined by the byte 0x1d. List
    // comparison respects order, so ShowPopups must come first although the file has the keys
    // sorted the other way.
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
    // The result is left unchecked on purpose: what counts is the value read back on the next
    // line.
    store->setEnabled("org.example.Locked", false);
    EXPECT_EQ(store->enabled("org.example.Locked"), true);
}

// A plasmanotifyrc that another program damaged: an unclosed group header, stray
// brackets, a line without "=", a value that is no boolean. The unreadable switch reads
// as unknown, and switching one application leaves every other application's values.
TEST_F(KdeStore, BrokenGroupsAreSkippedAndOnlyTheChosenApplicationChanges) {
    const std::string broken = "\n[Applications][org.example.Half\nShowPopups=false\n"
                               "[Applications]]][[x]\nnonsense line\n"
                               "[Applications][org.example.Maybe]\nShowPopups=maybe\n"
                               "ShowInHistory=perhaps\n";
    std::ofstream(configFile(), std::ios::app) << broken;
    // Both keys hold words that are no booleans, so the answer is neither on nor off.
    EXPECT_EQ(store->enabled("org.example.Maybe"), std::nullopt);
    ASSERT_TRUE(store->setEnabled("org.example.Other", false));
    // Other read as on before, through its missing history key, so off here shows that the write
    // took effect in spite of the damage.
    EXPECT_EQ(store->enabled("org.example.Other"), false);
    EXPECT_EQ(store->enabled("org.example.Noisy"), true);
    EXPECT_EQ(store->enabled("org.example.Maybe"), std::nullopt);
    const std::string after = contents(configFile());
    // KConfig writes the file anew (keys sorted, the lines it cannot read dropped); the
    // other applications' values stay.
    EXPECT_NE(after.find("[Applications][org.example.Maybe]\nShowInHistory=perhaps\n"
                         "ShowPopups=maybe\n"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("[Applications][org.example.Noisy]\nShowBadges=false\n\n"),
              std::string::npos)
        << after;
}

class XfceStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = testsupport::requirePrograms({"xfconf-query", "dbus-daemon"}))
            GTEST_SKIP() << *missing;
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        store = platform::makeXfceNotificationSettingsStore(
            QDBusConnection::connectToBus(bus.address, QStringLiteral("xfce-store")));
    }
    // The store is released before its connection is closed by name. The bus itself, a member,
    // ends later with the fixture.
    void TearDown() override {
        store.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("xfce-store"));
    }
    // xfconf-query on the private bus: its output, or "exit N" when it failed.
    QString query(const QStringList& arguments) const {
        // A separate process asks xfconfd, so the checks do not rest on the store's own reading.
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        // Its words are compared below: in English, whatever the test's locale.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // gettext lets LANGUAGE choose the translation ahead of LC_ALL, so setting LC_ALL alone
        // would not be enough.
        env.remove(QStringLiteral("LANGUAGE"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("xfconf-query"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("xfce4-notifyd")} +
                          arguments);
        process.waitForFinished(10000);
        if (process.exitCode() != 0)
            return QStringLiteral("exit %1").arg(process.exitCode());
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // The raw text for the muted list: a line with the count, an empty line, then one name per
    // line; "exit 1" when the property does not exist.
    QString muted() const {
        return query({QStringLiteral("-p"), QStringLiteral("/applications/muted_applications")});
    }

    PrivateBus bus;
    std::shared_ptr<platform::NotificationSettingsStore> store;
};

TEST_F(XfceStore, MutesAndUnmutesTheKnownApplications) {
    ASSERT_TRUE(store->usable());
    EXPECT_TRUE(store->applications().empty()); // nothing known yet
    // -n creates the property, -a makes it an array, and each -t gives the type of the -s value
    // after it. Success prints nothing, hence the empty string.
    ASSERT_EQ(query({QStringLiteral("-p"), QStringLiteral("/applications/known_applications"),
                     QStringLiteral("-n"), QStringLiteral("-a"), QStringLiteral("-t"),
                     QStringLiteral("string"), QStringLiteral("-s"), QStringLiteral("Noisy"),
                     QStringLiteral("-t"), QStringLiteral("string"), QStringLiteral("-s"),
                     QStringLiteral("Mail")}),
              QString());
    // Stored as Noisy, Mail but returned sorted by name, with the name filling both fields.
    EXPECT_EQ(store->applications(), (std::vector<platform::NotificationSettingsApp>{
                                         {"Mail", "Mail"}, {"Noisy", "Noisy"}}));
    EXPECT_EQ(store->enabled("Noisy"), true);

    ASSERT_TRUE(store->setEnabled("Noisy", false));
    EXPECT_EQ(muted(), QStringLiteral("Value is an array with 1 items:\n\nNoisy\n"));
    ASSERT_TRUE(store->setEnabled("Mail", false));
    EXPECT_EQ(store->enabled("Noisy"), false);
    EXPECT_EQ(store->enabled("Mail"), false);

    ASSERT_TRUE(store->setEnabled("Noisy", true));
    EXPECT_EQ(muted(), QStringLiteral("Value is an array with 1 items:\n\nMail\n"));
    ASSERT_TRUE(store->setEnabled("Mail", true));
    EXPECT_EQ(muted(), QStringLiteral("exit 1")); // no muted application left
    EXPECT_EQ(store->enabled("Mail"), true);
}

// Lists of odd types, as another program may leave them: numbers and booleans among the
// known applications, a number among the muted ones. Nothing crashes, and switching one
// application keeps every other entry of the muted list.
TEST_F(XfceStore, OddTypesNeverTouchAnotherSwitch) {
    ASSERT_TRUE(store->usable());
    // typed alternates type and value: {"string", "Other", "int", "7"} becomes -t string -s Other
    // -t int -s 7.
    const auto set = [&](const QString& property, const QStringList& typed) {
        QStringList arguments{QStringLiteral("-p"), property, QStringLiteral("-n"),
                              QStringLiteral("-a")};
        // Testing i + 1 keeps typed[i + 1] in range; a last type without a value would be dropped.
        for (qsizetype i = 0; i + 1 < typed.size(); i += 2)
            arguments << QStringLiteral("-t") << typed[i] << QStringLiteral("-s") << typed[i + 1];
        return query(arguments);
    };
    ASSERT_EQ(set(QStringLiteral("/applications/known_applications"),
                  {QStringLiteral("int"), QStringLiteral("5"), QStringLiteral("string"),
                   QStringLiteral("Noisy"), QStringLiteral("bool"), QStringLiteral("true"),
                   QStringLiteral("string"), QStringLiteral("Mail")}),
              QString());
    ASSERT_EQ(set(QStringLiteral("/applications/muted_applications"),
                  {QStringLiteral("string"), QStringLiteral("Other"), QStringLiteral("int"),
                   QStringLiteral("7")}),
              QString());
    const auto apps = store->applications();
    // Looks for Noisy alone, leaving open how the number and the boolean are listed.
    EXPECT_NE(
        std::find(apps.begin(), apps.end(), platform::NotificationSettingsApp{"Noisy", "Noisy"}),
        apps.end());
    EXPECT_EQ(store->enabled("Mail"), true);
    ASSERT_TRUE(store->setEnabled("Noisy", false));
    EXPECT_EQ(store->enabled("Noisy"), false);
    EXPECT_EQ(store->enabled("Mail"), true);
    // The local variable hides the method of the same name, hence this->.
    const QString muted = this->muted();
    // The line breaks on both sides make this match a whole entry, not part of a longer name.
    EXPECT_TRUE(muted.contains(QStringLiteral("\nOther\n"))) << muted.toStdString();
    EXPECT_TRUE(muted.contains(QStringLiteral("\nNoisy\n"))) << muted.toStdString();
}

// A bus on which no xfconf service runs or can be started.
TEST(XfceStoreWithoutService, IsNotUsableAndClaimsNothing) {
    if (const auto missing = testsupport::requirePrograms({"dbus-daemon"}))
        GTEST_SKIP() << *missing;
    testsupport::TempDir dir("xfce-bus");
    // dir is declared before bus and so is destroyed after it, keeping the directory in place as
    // long as the bus runs.
    PrivateBus bus(PrivateBus::withoutServices(dir));
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    {
        // The inner scope ends the store before its connection is closed by name below.
        auto store = platform::makeXfceNotificationSettingsStore(
            QDBusConnection::connectToBus(bus.address, QStringLiteral("xfce-none")));
        EXPECT_FALSE(store->usable());
        // Unknown, not on: a missing service must not look like an application that simply is not
        // muted.
        EXPECT_EQ(store->enabled("Noisy"), std::nullopt);
        EXPECT_FALSE(store->setEnabled("Noisy", false));
        EXPECT_TRUE(store->applications().empty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("xfce-none"));
}

} // namespace

#include "NotificationSettingsStoresTest.moc"
