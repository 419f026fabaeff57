// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/AutoTidy.h"

#include "organizer-core/OrganizerError.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {

namespace {

// A desktop entry's Exec argument: quoted, with the characters the desktop entry format
// reserves inside quotes escaped.
std::string execArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

bool AutoTidy::enabled() const {
    struct stat status {};
    return !paths_.autostartEntry.empty() && ::lstat(paths_.autostartEntry.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

std::string AutoTidy::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=桌面整理器 自动整理\n"
           "Comment=新文件写完后整理到「桌面分类」\n"
           "Exec=" +
           execArgument(paths_.program) +
           " watch\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string AutoTidy::setEnabled(bool on) const {
    const std::filesystem::path entry(paths_.autostartEntry);
    if (on) {
        std::error_code ec;
        std::filesystem::create_directories(entry.parent_path(), ec);
        if (ec)
            return entry.parent_path().string() + "：" + desktop::errorText(ec.value());
        const auto written =
            platform::writeFileAtomically(AT_FDCWD, entry.string(), entryText(), 0644);
        if (!written)
            return entry.string() + "：" + desktop::errorText(written.error());
        // The session's own start comes at the next login; this one starts now. A
        // watcher already running makes the new one leave at once.
        if (!QProcess::startDetached(QString::fromStdString(paths_.program), {"watch"}))
            return "无法启动自动整理进程。";
        return {};
    }
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
        return entry.string() + "：" + desktop::errorText(errno);
    stopWatcher();
    return {};
}

bool AutoTidy::stopWatcher() const {
    platform::UniqueFd lock(::open(paths_.watchLock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock)
        return false;
    // Taken: nobody holds it, so nobody is to be stopped.
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0)
        return false;
    char text[32] = {};
    const ssize_t n = ::pread(lock.get(), text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid <= 1)
        return false;
    // The holder writes its pid just after taking the lock: a pid read in between is
    // an earlier watcher's, so only a process running this very program is signalled.
    std::error_code ec;
    const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || running != std::filesystem::canonical(paths_.program, ec))
        return false;
    return ::kill(pid_t(pid), SIGTERM) == 0;
}

} // namespace sorvane
