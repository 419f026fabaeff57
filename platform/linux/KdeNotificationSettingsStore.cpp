// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/KdeNotificationSettingsStore.h"

#include "platform/linux/GnomeNotificationSettingsStore.h"
#include "platform/qt/QtUtf8.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace platform {

namespace {

using ConfigChanges = QHash<QString, QByteArrayList>;

const QString file = QStringLiteral("plasmanotifyrc");
const QString group = QStringLiteral("Applications");
const QString popupsKey = QStringLiteral("ShowPopups");
// Both keys go to the tools and into the change signal, so a key added to one place belongs in the
// other too.
const QString historyKey = QStringLiteral("ShowInHistory");
// The limit applies to each run of a tool. Reading or writing a switch takes two runs, one per
// key, so a call can block its thread for about ten seconds.
constexpr int toolTimeoutMs = 5000;

struct ToolRun {
    bool ok = false;
    QByteArray out;
};

// Runs the tool and blocks until it ends. The arguments go as a list, with no shell between, so an
// id holding spaces or quotes still arrives as one argument. A timeout returns the default
// ToolRun: not ok, no output.
ToolRun runTool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(tool, arguments);
    ToolRun run;
    // Also false when the program could not be started; the kill then has nothing to end. After a
    // real timeout the second wait collects the killed process before QProcess is destroyed.
    if (!process.waitForFinished(toolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // The exit code means something only after a normal exit, so a crashed tool counts as failed
    // whatever its code.
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.out = process.readAllStandardOutput().trimmed();
    return run;
}

// Repeating --group nests the groups, outermost first: id "org.foo" addresses
// [Applications][org.foo].
QStringList groupArguments(const std::string& id, const QString& key) {
    return {QStringLiteral("--file"),  file,
            QStringLiteral("--group"), group,
            QStringLiteral("--group"), qStringFromUtf8(id),
            QStringLiteral("--key"),   key};
}

class KdeNotificationSettingsStore final : public NotificationSettingsStore {
public:
    explicit KdeNotificationSettingsStore(QDBusConnection bus) : bus_(std::move(bus)) {
        // QtDBus can marshal only registered types, and the hash's signature is built from the
        // list's. Both must be known before notify() sends its first signal.
        qDBusRegisterMetaType<QByteArrayList>();
        qDBusRegisterMetaType<ConfigChanges>();
    }

    bool usable() override {
        return !QStandardPaths::findExecutable(QStringLiteral("kreadconfig5")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("kwriteconfig5")).isEmpty();
    }

    std::vector<NotificationSettingsApp> applications() override {
        auto apps = applicationsUsingNotifications();
        // Compares the names byte by byte, so "Zoom" comes before "apple"; entries of equal name
        // keep GIO's order.
        std::stable_sort(apps.begin(), apps.end(),
                         [](const auto& a, const auto& b) { return a.name < b.name; });
        return apps;
    }

    std::optional<bool> enabled(const std::string& id) override {
        const auto popups = read(id, popupsKey);
        const auto history = read(id, historyKey);
        if (!popups || !history)
            return std::nullopt;
        // ShowPopups false with ShowInHistory true gives true; one unreadable key has already
        // given none, even if the other is true.
        return *popups || *history;
    }

    bool setEnabled(const std::string& id, bool enabled) override {
        const QString value = enabled ? QStringLiteral("true") : QStringLiteral("false");
        for (const auto& key : {popupsKey, historyKey}) {
            auto arguments = groupArguments(id, key);
            arguments << QStringLiteral("--type") << QStringLiteral("bool") << value;
            if (!runTool(QStringLiteral("kwriteconfig5"), arguments).ok)
                return false;
        }
        // Sent only once both keys are written, so that a Plasma reacting to the signal finds the
        // new pair.
        notify(id);
        return true;
    }

private:
    std::optional<bool> read(const std::string& id, const QString& key) {
        // Read as text: with "--type bool" kreadconfig5 answers through its exit status,
        // which cannot tell "false" from a failure.
        auto arguments = groupArguments(id, key);
        // A key missing from the file reads as "true", so an application nobody has configured
        // counts as enabled.
        arguments << QStringLiteral("--default") << QStringLiteral("true");
        const auto run = runTool(QStringLiteral("kreadconfig5"), arguments);
        if (!run.ok)
            return std::nullopt;
        return kconfigBoolean(std::string_view(run.out.constData(), std::size_t(run.out.size())));
    }

    // KConfigWatcher names a nested group by its path joined with U+001D.
    void notify(const std::string& id) {
        // Without a bus the written values stand and setEnabled() still reports success.
        if (!bus_.isConnected())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/plasmanotifyrc"),
                                                         QStringLiteral("org.kde.kconfig.notify"),
                                                         QStringLiteral("ConfigChanged"));
        ConfigChanges changes;
        // The map goes from group path to the names of the changed keys: for "org.foo" the path is
        // "Applications", U+001D, "org.foo".
        changes.insert(group + QChar(0x1d) + qStringFromUtf8(id),
                       QByteArrayList{popupsKey.toUtf8(), historyKey.toUtf8()});
        signal << QVariant::fromValue(changes);
        bus_.send(signal);
    }

    QDBusConnection bus_;
};

} // namespace

std::optional<bool> kconfigBoolean(std::string_view text) {
    // Copies the text first, as a view need not end in a null byte. " Yes\n" becomes "yes" and
    // reads as true; empty text matches neither list and gives none.
    const QByteArray value = QByteArray(text.data(), qsizetype(text.size())).trimmed().toLower();
    if (value == "true" || value == "on" || value == "yes" || value == "1")
        return true;
    if (value == "false" || value == "off" || value == "no" || value == "0")
        return false;
    return std::nullopt;
}

std::shared_ptr<NotificationSettingsStore> makeKdeNotificationSettingsStore(QDBusConnection bus) {
    return std::make_shared<KdeNotificationSettingsStore>(std::move(bus));
}

} // namespace platform
