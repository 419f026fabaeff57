// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session's one instance on Linux: a well-known name on the session bus, with the
// freedesktop application interface (org.freedesktop.Application, whose Activate shows
// the program) at the path made from the name; without a session bus, an exclusive lock
// on a file in the user's runtime folder, and a named pipe beside it that a later start
// writes one byte into.

#include "platform/SingleInstance.h"

#include <QDBusConnection>

#include <memory>
#include <optional>
#include <string>

namespace platform {

struct SingleInstanceOptions {
    // Reverse-DNS, as a bus name: "com.pelmora.Pelmora".
    std::string applicationID;
    // The bus to claim the name on; none to use the lock file alone.
    std::optional<QDBusConnection> bus;
    // A folder that only the user can write (the runtime folder); created 0700 when
    // missing, refused when it belongs to someone else or others may write it.
    std::string lockFolder;
};

// The user's runtime folder for `program`: $XDG_RUNTIME_DIR/<program>, else
// /tmp/<program>-<uid>.
std::string defaultLockFolder(const std::string& program);

// The session bus when one answers, else none.
std::optional<QDBusConnection> sessionBusIfAny();

std::unique_ptr<SingleInstance> makeLinuxSingleInstance(SingleInstanceOptions options);

// The object path of an application identifier: "/com/pelmora/Pelmora".
std::string applicationObjectPath(const std::string& applicationID);

} // namespace platform
