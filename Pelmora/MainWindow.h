// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MainWindow: what Pelmora's main window shows besides the store itself, and the window's
// program.
//
// The window's QML (module "Pelmora", Main.qml) reads the store's properties and models
// and calls its operations; this object adds what the views need from the platform:
// application icons as image URLs, times of day in the user's locale, the texts of a
// row, the export menu's titles, and the system notification sheet, whose state is
// created anew each time it opens.

#include "Pelmora/NotifyStore.h"
#include "Pelmora/SystemNotificationSheet.h"
#include "platform/AccessibilityClient.h"
#include "platform/Locale.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace pelmora {

struct MainWindowServices {
    NotifyStore& store;
    platform::Workspace& workspace;
    const platform::Locale& locale;
    std::shared_ptr<platform::AccessibilityClient> accessibility;
    // The folder of the notification event streams, named on the permission page.
    QString streamsFolder;
};

class MainWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program creates its one MainWindow")
    Q_PROPERTY(pelmora::NotifyStore* store READ storePointer CONSTANT)
    Q_PROPERTY(QString streamsFolder READ streamsFolder CONSTANT)
    // "等待首次拉取", or "上次拉取 " and the time of day of the last poll.
    Q_PROPERTY(QString lastPolledText READ lastPolledText NOTIFY lastPolledTextChanged)
    // The export menu's items, with the current filtered count.
    Q_PROPERTY(QString exportJSONTitle READ exportJSONTitle NOTIFY exportTitlesChanged)
    Q_PROPERTY(QString exportCSVTitle READ exportCSVTitle NOTIFY exportTitlesChanged)
    // Counts every change of the filtered list's day counts, so that the day headers
    // read them again.
    Q_PROPERTY(int listRevision READ listRevision NOTIFY listRevisionChanged)
    // The open system notification sheet's state; null while it is closed.
    Q_PROPERTY(
        pelmora::SystemNotificationSheet* systemSheet READ systemSheet NOTIFY systemSheetChanged)

public:
    explicit MainWindow(MainWindowServices services, QObject* parent = nullptr);
    ~MainWindow() override;

    NotifyStore& store() { return services_.store; }
    NotifyStore* storePointer() { return &services_.store; }
    QString streamsFolder() const { return services_.streamsFolder; }
    QString lastPolledText() const;
    QString exportJSONTitle() const;
    QString exportCSVTitle() const;
    SystemNotificationSheet* systemSheet() const { return sheet_; }
    int listRevision() const { return listRevision_; }

    // A row's texts.
    Q_INVOKABLE static QString agentDisplay(const QString& agent);
    Q_INVOKABLE static QString kindText(bool interaction, int actionCode);
    // `text` on one line: every line or paragraph break becomes a space, so that outside
    // text cannot push a row's layout apart.
    Q_INVOKABLE static QString singleLine(const QString& text);
    // The application's icon as an image URL, or an empty URL when no application has
    // that identifier (the view then draws its fallback).
    Q_INVOKABLE QUrl appIconUrl(const QString& bundleID) const;
    // The row count of the first run of this day title in the filtered list.
    Q_INVOKABLE int dayCount(const QString& day) const;
    Q_INVOKABLE void copyBundleID(const QString& bundleID);
    // The sidebar's application list as a keyboard list, whose current row is the
    // selection: the selected application's row in the statistics, or -1 for "全部 App"
    // (nothing selected, or the selected application no longer listed); and selecting by
    // row, -1 (or any row outside the list) clearing the selection.
    Q_INVOKABLE int selectedAppRow() const;
    Q_INVOKABLE void selectAppRow(int row);

    Q_INVOKABLE void openSystemNotifications();
    Q_INVOKABLE void closeSystemNotifications();

    // Called by the window's view once it is built. From then on the menu commands'
    // requests that wait in the store are carried out here, each once: the export at
    // once, the search focus through searchFocusRequested(). Requests given before (the
    // window not shown yet) wait until then.
    Q_INVOKABLE void viewAppeared();

signals:
    void searchFocusRequested();
    void lastPolledTextChanged();
    void exportTitlesChanged();
    void systemSheetChanged();
    void listRevisionChanged();

private:
    QString makeLastPolledText() const;
    void takePendingRequests();
    MainWindowServices services_;
    QPointer<SystemNotificationSheet> sheet_;
    int listRevision_ = 0;
    bool viewShown_ = false;
    // The text as last announced: a poll moves lastPolledAt every few seconds, while the
    // text shows minutes, so most polls change nothing on the screen.
    QString lastPolledText_;
    // Icons looked up so far, by bundle identifier; looking one up walks the icon theme.
    mutable QHash<QString, QUrl> iconUrls_;
};

// The window's document.
QUrl mainWindowUrl();

} // namespace pelmora
