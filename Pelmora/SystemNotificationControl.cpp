// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/SystemNotificationControl.h"

#include "Pelmora/SettingsPane.h"
#include "platform/qt/QtUtf8.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace pelmora {

SystemNotificationControl::SystemNotificationControl(
    std::shared_ptr<platform::AccessibilityClient> client, platform::Workspace& workspace,
    QObject* parent)
    : QObject(parent), client_(std::move(client)), workspace_(workspace),
      trusted_(client_->isProcessTrusted()) {
    connect(&watcher_, &QFutureWatcherBase::finished, this, &SystemNotificationControl::finish);
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                [cancelled = cancelled_] { cancelled->store(true); });
}

SystemNotificationControl::~SystemNotificationControl() {
    // An operation under way carries on without its window: stopping it at a pause would
    // leave the settings application on a detail page with the switch untouched. Its
    // result goes nowhere, since the watcher goes with this object. Only the
    // application's end stops it, so that quitting never waits out a long deadline.
    if (!watcher_.isRunning())
        return;
    if (auto* application = QCoreApplication::instance())
        connect(
            application, &QCoreApplication::aboutToQuit, application,
            [cancelled = cancelled_] { cancelled->store(true); }, Qt::SingleShotConnection);
}

void SystemNotificationControl::setTrusted(bool trusted) {
    if (trusted_ == trusted)
        return;
    trusted_ = trusted;
    emit trustedChanged();
}

void SystemNotificationControl::recheckTrusted() {
    setTrusted(client_->isProcessTrusted());
}

bool SystemNotificationControl::openNotificationsPane() {
    return workspace_.openSettingsPane(SettingsPane::notifications);
}

bool SystemNotificationControl::openFocusPane() {
    return workspace_.openSettingsPane(SettingsPane::focus);
}

void SystemNotificationControl::openPermission() {
    if (client_->isProcessTrustedWithPrompt())
        return;
    workspace_.openSettingsPane(SettingsPane::accessibility);
}

bool SystemNotificationControl::prepare() {
    if (busy_)
        return false;
    setMessage({});
    setFailed(false);
    recheckTrusted();
    if (!trusted_) {
        fail(NotificationControlError::permission);
        return false;
    }
    // A driver of a settings window expects its notifications pane to be the one
    // showing; one that reads the desktop's store itself must not start a settings
    // program behind the user's back (nor fail where none is installed).
    if (client_->settingsMustBeShown() && !openNotificationsPane()) {
        fail(NotificationControlError::settingsUnavailable);
        return false;
    }
    setBusy(true);
    return true;
}

void SystemNotificationControl::refresh() {
    if (!prepare())
        return;
    run(Operation::refresh, [](const SettingsAccessibility& driver) -> Outcome {
        const auto app = driver.settingsApp();
        if (!app.ok())
            return app.error();
        const auto rows = driver.topLevelRows(app.value(), true);
        if (!rows.ok())
            return rows.error();
        return std::optional(SettingsAccessibility::summarize(rows.value()));
    });
}

void SystemNotificationControl::setNotifications(const SettingsRow& row, bool enabled) {
    if (!prepare())
        return;
    changing_ = row;
    enabling_ = enabled;
    run(Operation::change, [row, enabled](const SettingsAccessibility& driver) {
        return driver.setNotifications(row, enabled);
    });
}

void SystemNotificationControl::setNotificationsFor(const QString& name, bool enabled) {
    const std::string wanted = name.toStdString();
    for (const auto& row : catalog_.rows) {
        if (row.name == wanted) {
            setNotifications(row, enabled);
            return;
        }
    }
    // Not listed (any more): the driver looks for the name and reports what it finds.
    setNotifications(SettingsRow{wanted, wanted, {}}, enabled);
}

void SystemNotificationControl::run(Operation operation,
                                    std::function<Outcome(const SettingsAccessibility&)> work) {
    operation_ = operation;
    watcher_.setFuture(
        QtConcurrent::run([client = client_, cancelled = cancelled_, work = std::move(work)] {
            // One driver at a time: an operation left running by a closed window must end
            // before a later window's operation moves through the settings application.
            static std::mutex driving;
            const std::lock_guard lock(driving);
            const SettingsAccessibility driver(*client, cancelled.get());
            return work(driver);
        }));
}

void SystemNotificationControl::finish() {
    const Outcome outcome = watcher_.result();
    if (operation_ == Operation::refresh) {
        if (!outcome.ok()) {
            setCatalog(NotificationCatalog::empty);
            fail(outcome.error());
        } else {
            setCatalog(outcome.value().value_or(NotificationCatalog::empty));
        }
    } else if (!outcome.ok()) {
        fail(outcome.error()); // the list stays as it was
    } else {
        // A confirmed change whose list could not be read back shows no list.
        setCatalog(outcome.value().value_or(NotificationCatalog::empty));
        setMessage((enabling_ ? QStringLiteral("已确认开启 ") : QStringLiteral("已确认关闭 ")) +
                   platform::qStringFromUtf8(changing_.name) + QStringLiteral(" 的系统通知。"));
    }
    setBusy(false);
    emit activationRequested();
}

void SystemNotificationControl::fail(NotificationControlError error) {
    setFailed(true);
    setMessage(platform::qStringFromUtf8(description(error)));
}

void SystemNotificationControl::setCatalog(const NotificationCatalog& catalog) {
    const bool ambiguousChanged = catalog.ambiguousCount != catalog_.ambiguousCount;
    catalog_ = catalog;
    model_.setRows(catalog_.rows);
    if (ambiguousChanged)
        emit ambiguousCountChanged();
}

void SystemNotificationControl::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void SystemNotificationControl::setMessage(const QString& message) {
    if (message_ == message)
        return;
    message_ = message;
    emit messageChanged();
}

void SystemNotificationControl::setFailed(bool failed) {
    if (failed_ == failed)
        return;
    failed_ = failed;
    emit failedChanged();
}

} // namespace pelmora
