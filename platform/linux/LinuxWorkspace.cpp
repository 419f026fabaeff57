// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxWorkspace.h"

#include "platform/linux/OpenFileLimit.h"
#include "platform/qt/QtUtf8.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// The result says only whether the program was launched. The child runs on by itself, so its exit
// status is not seen here.
bool startDetached(const LinuxWorkspace::Command& command) {
    QStringList args;
    for (const auto& a : command.arguments)
        args << qStringFromUtf8(a);
    return QProcess::startDetached(qStringFromUtf8(command.program), args);
}

// A program containing "/" is checked as the path it is and returned unchanged. A bare name is
// searched for in PATH and comes back as a full path, so "xdg-open" may become
// "/usr/bin/xdg-open".
std::optional<std::string> resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        // Folders usually carry the execute bit too, so the isFile() test is what keeps a folder
        // from passing as a program.
        const QFileInfo info(qStringFromUtf8(program));
        if (info.isFile() && info.isExecutable())
            return program;
        return std::nullopt;
    }
    const QString found = QStandardPaths::findExecutable(qStringFromUtf8(program));
    if (found.isEmpty())
        return std::nullopt;
    return found.toStdString();
}

// Opens `folder` with xdg-open and calls `done` with whether a handler took it.
void openFolder(const QString& folder, std::function<void(bool)> done) {
    const auto opener = LinuxWorkspace::firstInstalled(
        {{"xdg-open", {QUrl::fromLocalFile(folder).toString().toStdString()}}});
    if (!opener) {
        // Later, like every other answer: the caller's state is settled by then.
        QTimer::singleShot(0, [done = std::move(done)] { done(false); });
        return;
    }
    // The process deletes itself when it ends, also when that is long after the answer.
    auto* process = new QProcess;
    process->setProgram(qStringFromUtf8(opener->program));
    QStringList args;
    for (const auto& a : opener->arguments)
        args << qStringFromUtf8(a);
    process->setArguments(args);
    // With null devices for output, QProcess has no pipes to drain. Otherwise it would buffer in
    // this process whatever the opener, or a program it stays attached to, prints.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, so the opener and the programs it starts get the
    // soft limit this program began with.
    process->setChildProcessModifier(restoreOpenFileLimitInChild);
    // Shared by the three ways the answer can come; whichever is first gives it.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    // Copies of this lambda share one std::function through the shared pointer, so emptying it in
    // one copy empties it for the others.
    const auto give = [answer](bool shown) {
        if (*answer) {
            // Moved out and cleared before the call: should the callback run an event loop in
            // which another signal arrives, the second give() finds nothing to call.
            auto callback = std::move(*answer);
            *answer = nullptr;
            callback(shown);
        }
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, give](int exitCode, QProcess::ExitStatus status) {
                         give(status == QProcess::NormalExit && exitCode == 0);
                         process->deleteLater();
                     });
    // A process that fails to start never emits finished, so this handler must both answer and
    // delete it. A crash is followed by finished, which does that work; answering here as well
    // would delete on two paths.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, give](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         give(false);
                         process->deleteLater();
                     });
    // As a child of the process, the timer goes away with it when the opener ends early.
    auto* grace = new QTimer(process);
    grace->setSingleShot(true);
    // The timeout gives the answer but leaves the process running. When it ends later, finished
    // finds the answer already given and only deletes the process.
    QObject::connect(grace, &QTimer::timeout, process, [give] { give(true); });
    grace->start(LinuxWorkspace::openerGraceMilliseconds);
    // Started after the connections are made, because a failure to start can be reported from
    // within start().
    process->start();
}

} // namespace

std::vector<LinuxWorkspace::Command> LinuxWorkspace::settingsCommands(std::string_view link) {
    return settingsCommands(link, desktopNames());
}

std::vector<std::string> LinuxWorkspace::desktopNames() {
    std::vector<std::string> names;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    // "ubuntu:GNOME" gives "UBUNTU" and "GNOME". An unset variable is read as empty text and gives
    // no names.
    for (const auto& name : QString::fromLocal8Bit(value != nullptr ? value : "")
                                .split(QLatin1Char(':'), Qt::SkipEmptyParts))
        names.push_back(name.toUpper().toStdString());
    return names;
}

std::vector<LinuxWorkspace::Command>
LinuxWorkspace::settingsCommands(std::string_view link, const std::vector<std::string>& desktops) {
    // GNOME keeps Do Not Disturb on its notifications page, and so do Plasma and XFCE's
    // notification daemon: Focus lands there too.
    if (link == SettingsLinks::notifications || link == SettingsLinks::focus) {
        // This order is the fallback when none of the desktops matches. With "KDE" named, the
        // partition gives KDE, GNOME, XFCE: it is stable, so the others keep their places.
        std::vector<std::pair<std::string, Command>> byDesktop{
            {"GNOME", {"gnome-control-center", {"notifications"}}},
            {"KDE", {"systemsettings", {"kcm_notifications"}}},
            {"XFCE", {"xfce4-notifyd-config", {}}}};
        // The running desktop's own program first, where it is installed beside another.
        std::stable_partition(byDesktop.begin(), byDesktop.end(), [&](const auto& entry) {
            return std::ranges::find(desktops, entry.first) != desktops.end();
        });
        std::vector<Command> commands;
        for (auto& entry : byDesktop)
            commands.push_back(std::move(entry.second));
        return commands;
    }
    // The programs a session starts at login: Plasma's and XFCE's own pages.
    if (link == SettingsLinks::loginItems)
        return {{"systemsettings", {"kcm_autostart"}}, {"xfce4-session-settings", {}}};
    // Linux grants no "Full Disk Access" and asks no accessibility permission: no page.
    return {};
}

// Uses the same list and lookup as openSettingsPane, so the two agree on which links have a page
// as long as the installed programs and the desktop variable stay the same.
bool LinuxWorkspace::hasSettingsPane(std::string_view link) const {
    return firstInstalled(settingsCommands(link)).has_value();
}

std::optional<LinuxWorkspace::Command>
LinuxWorkspace::firstInstalled(const std::vector<Command>& commands) {
    for (const auto& c : commands) {
        // The command returned holds the resolved path, so starting it needs no second search.
        if (auto path = resolve(c.program))
            return Command{*path, c.arguments};
    }
    return std::nullopt;
}

bool LinuxWorkspace::openSettingsPane(std::string_view link) {
    const auto command = firstInstalled(settingsCommands(link));
    return command && startDetached(*command);
}

void LinuxWorkspace::revealInFileManager(const std::string& path,
                                         std::function<void(bool shown)> done) {
    const QString file = qStringFromUtf8(path);
    // The containing folder, not the file: "/home/a/b.txt" gives "/home/a". It is worked out now
    // because the D-Bus answer may need it later.
    const QString folder = QFileInfo(file).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder, std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which stays empty here.
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // The call returns at once and the watcher reports the outcome. No reply within 3,000 ms
    // counts as an error, which leads to xdg-open.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, done = std::move(done)]() mutable {
                         // Deletion waits for the event loop, since the watcher is still emitting
                         // the signal and is read on the next line.
                         watcher->deleteLater();
                         if (!watcher->isError())
                             done(true);
                         else
                             openFolder(folder, std::move(done));
                     });
}

bool LinuxWorkspace::openUrl(const std::string& url) {
    // The URL is one argument of its own and no shell sees it, so characters such as "&" need no
    // quoting.
    const auto opener = firstInstalled({{"xdg-open", {url}}});
    return opener && startDetached(*opener);
}

} // namespace platform
