// SPDX-License-Identifier: GPL-3.0-or-later
// The session's one instance: on a private session bus, and by the lock file where there
// is no bus. A later claim finds the first, makes it show itself, and takes over once the
// first has gone.

#include "platform/linux/LinuxSingleInstance.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/TempDir.h"

#include <QDBusMessage>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::SingleInstance;
using Claim = platform::SingleInstance::Claim;

namespace {

using testsupport::PrivateBus;

const std::string appID = "org.example.InstanceTest";

struct Counter {
    int activations = 0;
    std::function<void()> callback() {
        return [this] { ++activations; };
    }
};

} // namespace

TEST(SingleInstance, ObjectPathOfAnIdentifier) {
    EXPECT_EQ(platform::applicationObjectPath("com.pelmora.Pelmora"), "/com/pelmora/Pelmora");
    EXPECT_EQ(platform::applicationObjectPath("org.example.my-app"), "/org/example/my_app");
}

TEST(SingleInstance, OnTheSessionBus) {
    if (const auto missing = testsupport::requirePrograms({"dbus-daemon"}))
        GTEST_SKIP() << *missing;
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    testsupport::TempDir dir("instance-bus");
    {
        Counter first;
        auto a = platform::makeLinuxSingleInstance(
            {appID, bus.connect(QStringLiteral("a")), dir.str() + "/lock"});
        ASSERT_EQ(a->claim(first.callback()), Claim::First);

        auto b = platform::makeLinuxSingleInstance(
            {appID, bus.connect(QStringLiteral("b")), dir.str() + "/lock"});
        EXPECT_EQ(b->claim([] { ADD_FAILURE() << "the second start was activated"; }),
                  Claim::OtherActivated);
        ASSERT_TRUE(testsupport::waitUntil([&] { return first.activations == 1; }));

        // The freedesktop call as any other program makes it.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromStdString(appID), QStringLiteral("/org/example/InstanceTest"),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        call << QVariantMap();
        const QDBusMessage reply =
            bus.connect(QStringLiteral("c")).call(call, QDBus::BlockWithGui, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_TRUE(testsupport::waitUntil([&] { return first.activations == 2; }));
    }
    // The first has gone: the name is free again.
    Counter next;
    auto d = platform::makeLinuxSingleInstance(
        {appID, bus.connect(QStringLiteral("d")), dir.str() + "/lock"});
    EXPECT_EQ(d->claim(next.callback()), Claim::First);
    d.reset();
    for (const auto& name : bus.names)
        QDBusConnection::disconnectFromBus(name);
}

TEST(SingleInstance, ByTheLockFileWithoutABus) {
    testsupport::TempDir dir("instance-lock");
    const std::string folder = dir.str() + "/pelmora";
    {
        Counter first;
        auto a = platform::makeLinuxSingleInstance({appID, std::nullopt, folder});
        ASSERT_EQ(a->claim(first.callback()), Claim::First);
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // Another process starting meanwhile finds it and makes it show itself.
        const auto child = testsupport::runInChild([&] {
            auto b = platform::makeLinuxSingleInstance({appID, std::nullopt, folder});
            return int(b->claim([] {}));
        });
        EXPECT_EQ(child.exitStatus, int(Claim::OtherActivated));
        ASSERT_TRUE(testsupport::waitUntil([&] { return first.activations == 1; }));
    }
    Counter next;
    auto c = platform::makeLinuxSingleInstance({appID, std::nullopt, folder});
    EXPECT_EQ(c->claim(next.callback()), Claim::First);
    c.reset();

    // A folder that others may write into is not trusted with the lock.
    const std::string open = dir.str() + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    auto e = platform::makeLinuxSingleInstance({appID, std::nullopt, open});
    EXPECT_EQ(e->claim([] {}), Claim::Unavailable);
}
