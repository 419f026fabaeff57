// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/AutoTidy.h"

#include "organizer-core/OrganizerError.h"
#include "platform/linux/LinuxSessionPrograms.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>

namespace sorvane {

bool AutoTidy::enabled() const {
    return !paths_.autostartEntry.empty() && platform::autostartEntryExists(paths_.autostartEntry);
}

std::string AutoTidy::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=桌面整理器 自动整理\n"
           "Comment=新文件写完后整理到「桌面分类」\n"
           "Exec=" +
           platform::desktopExecArgument(paths_.program) +
           " watch\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string AutoTidy::setEnabled(bool on) const {
    const std::string& entry = paths_.autostartEntry;
    if (on) {
        if (const int error = platform::writeAutostartEntry(entry, entryText()); error != 0)
            return entry + "：" + desktop::errorText(error);
        // The session's own start comes at the next login; this one starts now. A
        // watcher already running makes the new one leave at once.
        if (!QProcess::startDetached(QString::fromStdString(paths_.program), {"watch"}))
            return "无法启动自动整理进程。";
        return {};
    }
    if (const int error = platform::removeAutostartEntry(entry); error != 0)
        return entry + "：" + desktop::errorText(error);
    stopWatcher();
    return {};
}

bool AutoTidy::stopWatcher() const {
    // Only a process of this program that holds the watcher's lock is signalled: a pid
    // that ended and was reused never is. Not waited for: the watcher ends by itself.
    const auto name = std::filesystem::path(paths_.program).filename().string();
    return platform::stopLockHolder(paths_.watchLock, name, std::chrono::milliseconds(0)) !=
           platform::LockHolderStop::notRunning;
}

} // namespace sorvane
