#include "platform/linux/LinuxWorkspace.h"

#include "platform/linux/QtUtf8.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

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

bool LinuxWorkspace::revealInFileManager(const std::string& path) {
    const QString file = qStringFromUtf8(path);
    const QUrl url = QUrl::fromLocalFile(file);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{url.toString()} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    const QString folder = QFileInfo(file).absolutePath();
    return openUrl(QUrl::fromLocalFile(folder).toString().toStdString());
}

bool LinuxWorkspace::openUrl(const std::string& url) {
    const auto opener = firstInstalled({{"xdg-open", {url}}});
    return opener && startDetached(*opener);
}

} // namespace platform
