// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/MainWindow.h"

#include "KestrumUI/ImageProviders.h"
#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/Symbols.h"
#include "notification-core/BiomeReader.h"
#include "platform/linux/LinuxAccessibilityClient.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/qt/QtUtf8.h"

#include <QApplication>
#include <QQmlApplicationEngine>

namespace pelmora {

// Stands between the store and the window's views: it turns store signals into narrower ones,
// builds display texts, and maps list rows to the selected application and back. Menu requests
// wait as flags in the store; takePendingRequests() consumes them, but only after viewAppeared()
// has opened the gate. Icon URLs are cached for the life of the object, and the notification sheet
// is replaced, not reused, at each opening.
MainWindow::MainWindow(MainWindowServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    NotifyStore* store = &services_.store;
    lastPolledText_ = makeLastPolledText();
    connect(store, &NotifyStore::lastPolledAtChanged, this, [this] {
        QString text = makeLastPolledText();
        // Compares the finished texts, not the times, so polls that would display the same text
        // emit nothing.
        if (text == lastPolledText_)
            return;
        lastPolledText_ = std::move(text);
        emit lastPolledTextChanged();
    });
    connect(store, &NotifyStore::filteredCountChanged, this, &MainWindow::exportTitlesChanged);
    connect(store, &NotifyStore::pendingSearchFocusRequestChanged, this,
            &MainWindow::takePendingRequests);
    connect(store, &NotifyStore::pendingExportRequestChanged, this,
            &MainWindow::takePendingRequests);
    // The day headers read their figures again only when a figure moved, not after
    // each of the list's row signals.
    connect(store->filteredRecordList(), &RecordListModel::dayCountsChanged, this, [this] {
        // The number itself carries no meaning; changing it is what makes bindings that read it
        // evaluate again.
        ++listRevision_;
        emit listRevisionChanged();
    });
}

MainWindow::~MainWindow() = default;

QString MainWindow::lastPolledText() const {
    return lastPolledText_;
}

QString MainWindow::makeLastPolledText() const {
    const auto at = services_.store.lastPolledAt();
    // No time exists before the first poll.
    if (!at)
        return QStringLiteral("等待首次拉取");
    return QStringLiteral("上次拉取 ") + platform::qStringFromUtf8(services_.locale.timeOfDay(*at));
}

QString MainWindow::exportJSONTitle() const {
    return QStringLiteral("导出 JSON（当前过滤 %1 条）").arg(services_.store.filteredCount());
}

QString MainWindow::exportCSVTitle() const {
    return QStringLiteral("导出 CSV（当前过滤 %1 条）").arg(services_.store.filteredCount());
}

// The first match wins. An agent matching none of the known names is shown with every "com.apple."
// taken out, so "com.apple.example" becomes "example".
QString MainWindow::agentDisplay(const QString& agent) {
    if (agent.isEmpty())
        return {};
    if (agent.contains(QLatin1String("MobileSMS")))
        return QStringLiteral("经由 iMessage");
    if (agent.contains(QLatin1String("BTMNotificationAgent")))
        return QStringLiteral("经由通知代理");
    if (agent.contains(QLatin1String("askpermissions")))
        return QStringLiteral("系统请求");
    return QString(agent).remove(QLatin1String("com.apple."));
}

// The action code counts only for interactions: (true, 3) gives "交互·3", (true, 0) gives "交互", and
// (false, 3) gives "投递".
QString MainWindow::kindText(bool interaction, int actionCode) {
    if (!interaction)
        return QStringLiteral("投递");
    return actionCode != 0 ? QStringLiteral("交互·") + QString::number(actionCode)
                           : QStringLiteral("交互");
}

QString MainWindow::singleLine(const QString& text) {
    QString line = text;
    // Characters are replaced one for one, so the length stays the same and "\r\n" becomes two
    // spaces.
    for (QChar& c : line)
        if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x2028) ||
            c == QChar(0x2029) || c == QChar(0x85))
            c = u' ';
    return line;
}

QUrl MainWindow::appIconUrl(const QString& bundleID) const {
    const auto known = iconUrls_.constFind(bundleID);
    if (known != iconUrls_.constEnd())
        return *known;
    // An entry whose icon does not load gets the bell of the design system, not a
    // generic program's picture.
    const QString source = services_.store.appIconSource(bundleID);
    QUrl url;
    if (!source.isEmpty() && !kestrum::applicationIcon(source).isNull())
        url = kestrum::Symbols::applicationIconUrl(source);
    // Empty URLs are cached too, so an identifier without a usable icon is looked up once and
    // keeps that answer.
    iconUrls_.insert(bundleID, url);
    return url;
}

int MainWindow::dayCount(const QString& day) const {
    return services_.store.filteredRecordList()->dayCount(day);
}

void MainWindow::copyBundleID(const QString& bundleID) {
    services_.store.copyToClipboard(bundleID, QStringLiteral("已复制 Bundle ID"));
}

int MainWindow::selectedAppRow() const {
    const QVariant selected = services_.store.selectedBundleIDValue();
    // A null value means that no application is selected, so it is settled before the rows are
    // searched.
    if (selected.isNull())
        return -1;
    const QAbstractItemModel* stats = services_.store.appStatsModel();
    for (int row = 0; row < stats->rowCount(); ++row)
        if (stats->index(row, 0).data(AppStatsModel::BundleIDRole) == selected)
            return row;
    return -1;
}

void MainWindow::selectAppRow(int row) {
    const QAbstractItemModel* stats = services_.store.appStatsModel();
    // A row outside the list passes a null QVariant, the same value selectedAppRow() reads as no
    // selection.
    services_.store.setSelectedBundleIDValue(
        row >= 0 && row < stats->rowCount() ? stats->index(row, 0).data(AppStatsModel::BundleIDRole)
                                            : QVariant());
}

void MainWindow::viewAppeared() {
    // Must be set before the call, which returns at once while it is false.
    viewShown_ = true;
    takePendingRequests();
}

// Reached from both request signals and from viewAppeared(). A request made too early keeps its
// flag in the store and is picked up by the latter. With both flags set, the search focus is
// announced before the export starts.
void MainWindow::takePendingRequests() {
    NotifyStore& store = services_.store;
    if (!viewShown_)
        return;
    // Each flag is reset before its action, so that an action that sets it again is
    // taken as a new request.
    if (store.pendingSearchFocusRequest()) {
        store.setPendingSearchFocusRequest(false);
        emit searchFocusRequested();
    }
    if (store.pendingExportRequest()) {
        store.setPendingExportRequest(false);
        store.exportArchive(ExportFormat::json);
    }
}

void MainWindow::openSystemNotifications() {
    // Opening while a sheet is open replaces it: systemSheetChanged() then fires twice, first with
    // null and then with the new sheet.
    closeSystemNotifications();
    // Parented to this object, so a sheet still open at destruction is deleted with it.
    sheet_ = new SystemNotificationSheet(services_.accessibility, services_.workspace,
                                         services_.locale, this);
    emit systemSheetChanged();
}

void MainWindow::closeSystemNotifications() {
    if (!sheet_)
        return;
    // The sheet's views may still read it during this event; it goes at the next.
    sheet_->deleteLater();
    // Cleared before the signal, so that views reading systemSheet again get null while the old
    // object still exists.
    sheet_ = nullptr;
    emit systemSheetChanged();
}

QUrl mainWindowUrl() {
    return QUrl(QStringLiteral("qrc:/Pelmora/Main.qml"));
}

} // namespace pelmora
