// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The environment of a program that a test runs with a home of its own under `root`:
// HOME, the XDG folders and the runtime folder there, the system's data, the given PATH
// and desktop. GIO is kept to its local file system: with gvfs installed, GIO would have
// the private bus start gvfsd, which reports on standard error that it cannot reach a bus.

#include <QProcessEnvironment>
#include <QString>

#include <filesystem>

namespace testsupport {

inline void insertHomeEnvironment(QProcessEnvironment& env, const std::filesystem::path& root,
                                  const QString& path, const QString& currentDesktop) {
    const auto under = [&](const char* relative) {
        return QString::fromStdString((root / relative).string());
    };
    env.insert("PATH", path);
    env.insert("LANG", "C.UTF-8");
    env.insert("HOME", under("home"));
    env.insert("XDG_CONFIG_HOME", under("home/.config"));
    env.insert("XDG_DATA_HOME", under("home/.local/share"));
    env.insert("XDG_CACHE_HOME", under("home/.cache"));
    env.insert("XDG_RUNTIME_DIR", under("run"));
    env.insert("XDG_DATA_DIRS", "/usr/share");
    env.insert("XDG_CURRENT_DESKTOP", currentDesktop);
    env.insert("GIO_USE_VFS", "local");
}

} // namespace testsupport
