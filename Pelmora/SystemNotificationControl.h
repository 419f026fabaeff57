// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SystemNotificationControl: the controller behind the system notification window. It
// holds the application rows last read from the settings application, a busy flag, the
// accessibility trust state and one status line, and runs the driver's two long
// operations (reading the list, switching one application) on a worker thread so that
// the window stays responsive.
//
// It lives on the user-interface thread: every property is read and written there, and
// the worker's result comes back there through a QFutureWatcher that this object owns.
// The worker touches no member; it shares only the accessibility client and a cancel
// flag. Destroying the controller while an operation runs leaves the operation to end
// on its own (its result is dropped; nothing waits for it): a switch half done would
// leave the settings application on a detail page. The application's quitting raises
// the flag, so the worker stops at its next pause. One operation runs at a time: a
// request while busy is ignored silently, and an operation of a later controller waits
// for one left running by an earlier one.

#include "Pelmora/NotificationCatalogModel.h"
#include "Pelmora/SettingsAccessibility.h"
#include "platform/AccessibilityClient.h"
#include "platform/Workspace.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <optional>

namespace pelmora {

class SystemNotificationControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("each system notification sheet makes its own")
    // The catalog's rows; its ambiguous count is a property of its own.
    Q_PROPERTY(pelmora::NotificationCatalogModel* catalog READ catalogModel CONSTANT)
    Q_PROPERTY(int ambiguousCount READ ambiguousCount NOTIFY ambiguousCountChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool trusted READ trusted WRITE setTrusted NOTIFY trustedChanged)
    // The status line: a confirmation or an error description; empty when there is none.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)

public:
    // `workspace` opens the settings pages and must outlive this object; the client is
    // shared with the worker, which may outlive it until its operation ends.
    SystemNotificationControl(std::shared_ptr<platform::AccessibilityClient> client,
                              platform::Workspace& workspace, QObject* parent = nullptr);
    ~SystemNotificationControl() override;

    const NotificationCatalog& catalog() const { return catalog_; }
    NotificationCatalogModel* catalogModel() { return &model_; }
    int ambiguousCount() const { return catalog_.ambiguousCount; }
    bool busy() const { return busy_; }
    bool trusted() const { return trusted_; }
    void setTrusted(bool trusted);
    QString message() const { return message_; }
    bool failed() const { return failed_; }

    // Reads the application list again.
    Q_INVOKABLE void refresh();
    // Switches the notifications of `row`'s application on (true) or off, confirms it,
    // and reads the list back.
    void setNotifications(const SettingsRow& row, bool enabled);
    // The same for the listed row of that name, for the window.
    Q_INVOKABLE void setNotificationsFor(const QString& name, bool enabled);
    // Asks for the accessibility grant: the system's own prompt, and the list of granted
    // programs when the grant is missing. `trusted` is left for the window to re-read.
    Q_INVOKABLE void openPermission();
    // Sets `trusted` to whether the grant is there now.
    Q_INVOKABLE void recheckTrusted();
    Q_INVOKABLE bool openNotificationsPane();
    Q_INVOKABLE bool openFocusPane();

signals:
    void ambiguousCountChanged();
    void busyChanged();
    void trustedChanged();
    void messageChanged();
    void failedChanged();
    // An operation ended: the window brings itself back to the front, since driving the
    // settings application has put that one in front of it.
    void activationRequested();

private:
    // What the worker hands back: a catalog, none, or the error that ended it.
    using Outcome = ControlResult<std::optional<NotificationCatalog>>;
    enum class Operation { refresh, change };

    bool prepare();
    void run(Operation operation, std::function<Outcome(const SettingsAccessibility&)> work);
    void finish();
    void fail(NotificationControlError error);
    void setCatalog(const NotificationCatalog& catalog);
    void setBusy(bool busy);
    void setMessage(const QString& message);
    void setFailed(bool failed);

    std::shared_ptr<platform::AccessibilityClient> client_;
    platform::Workspace& workspace_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);

    NotificationCatalog catalog_;
    NotificationCatalogModel model_;
    bool busy_ = false;
    bool trusted_ = false;
    QString message_;
    bool failed_ = false;

    Operation operation_ = Operation::refresh;
    SettingsRow changing_;
    bool enabling_ = false;
    QFutureWatcher<Outcome> watcher_;
};

} // namespace pelmora
