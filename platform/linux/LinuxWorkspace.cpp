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

#include <memory>

namespace platform {

namespace {

bool startDetached(const LinuxWorkspace::Command& command) {
    QStringList args;
    for (const auto& a : command.arguments)
        args << qStringFromUtf8(a);
    return QProcess::startDetached(qStringFromUtf8(command.program), args);
}

std::optional<std::string> resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) {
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
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setChildProcessModifier(restoreOpenFileLimitInChild);
    // Shared by the three ways the answer can come; whichever is first gives it.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto give = [answer](bool shown) {
        if (*answer) {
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
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, give](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         give(false);
                         process->deleteLater();
                     });
    auto* grace = new QTimer(process);
    grace->setSingleShot(true);
    QObject::connect(grace, &QTimer::timeout, process, [give] { give(true); });
    grace->start(LinuxWorkspace::openerGraceMilliseconds);
    process->start();
}

} // namespace

std::vector<LinuxWorkspace::Command> LinuxWorkspace::settingsCommands(std::string_view link) {
    // GNOME keeps Do Not Disturb on its notifications page, so Focus lands there too.
    if (link == SettingsLinks::notifications || link == SettingsLinks::focus)
        return {{"gnome-control-center", {"notifications"}},
                {"systemsettings", {"kcm_notifications"}}};
    if (link == SettingsLinks::loginItems)
        return {{"systemsettings", {"kcm_autostart"}}};
    // Linux grants no "Full Disk Access" and asks no accessibility permission: no page.
    return {};
}

std::optional<LinuxWorkspace::Command>
LinuxWorkspace::firstInstalled(const std::vector<Command>& commands) {
    for (const auto& c : commands) {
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
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         if (!watcher->isError())
                             done(true);
                         else
                             openFolder(folder, std::move(done));
                     });
}

bool LinuxWorkspace::openUrl(const std::string& url) {
    const auto opener = firstInstalled({{"xdg-open", {url}}});
    return opener && startDetached(*opener);
}

} // namespace platform
