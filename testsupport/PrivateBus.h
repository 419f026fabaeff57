// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dbus-daemon of its own for one test: with the session configuration (which starts
// services such as dconf-service and xfconfd on demand, with this process's HOME and
// XDG folders) or with the configuration file given. Killed on destruction; the
// connections made through connect() are closed first.

#include "testsupport/TempDir.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <vector>

namespace testsupport {

class PrivateBus {
public:
    explicit PrivateBus(const QString& configFile = {}) {
        process.start(QStringLiteral("dbus-daemon"),
                      {configFile.isEmpty() ? QStringLiteral("--session")
                                            : QStringLiteral("--config-file=") + configFile,
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (process.waitForReadyRead(10000))
            address = QString::fromUtf8(process.readLine().trimmed());
    }
    ~PrivateBus() {
        for (const auto& name : names)
            QDBusConnection::disconnectFromBus(name);
        process.kill();
        process.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // A Qt connection to this bus under `name`.
    QDBusConnection connect(const QString& name) {
        names.push_back(name);
        return QDBusConnection::connectToBus(address, name);
    }
    // "DBUS_SESSION_BUS_ADDRESS=…", for a child program's environment.
    std::string environment() const { return "DBUS_SESSION_BUS_ADDRESS=" + address.toStdString(); }

    // A session bus configuration that starts no service on demand, written into `dir`.
    static QString withoutServices(const TempDir& dir) {
        return QString::fromStdString(
            dir.write("bus.conf", "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" "
                                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>")
                .string());
    }

    QProcess process;
    QString address; // empty when the daemon did not start
    std::vector<QString> names;
};

} // namespace testsupport
