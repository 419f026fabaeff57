// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NotifyStore: the one state object of the notification application's windows and
// menus. It owns the archive in memory, keeps it fresh by reading the event streams at
// an interval, saves it, keeps the user's settings, names applications, and publishes
// what the views show: scalar state as properties that signal only real changes, and
// the lists as models that change by rows.
//
// Everything runs on the GUI thread, apart from reading the event streams in the
// application: that read (the files decoded and their records normalized) runs on a
// worker of the store's own, and its result is merged and published back on the GUI
// thread; and writing the scheduled saves, which a second worker encodes and writes from
// a snapshot of the shared records, in the order taken. Waiting (the poll interval, the 3-second
// save delay, the toast's life, the next midnight) goes through the injected TimerSource, and time
// through the injected Clock, so that tests run them in milliseconds.
//
// Derived state (the filtered list, the day titles, the statistics and the counters) is
// recomputed once per change of the records, the settings, a filter member or the day,
// never per read; a change of the records alone (a poll) updates only what its records
// that came and went touch. The day is today's local start, looked at by every poll and at local
// midnight: a new time zone shows there as another start of today.
//
// The store is the views' one object; its parts each do one job beside it: PollLoop (when
// and where the streams are read), ArchiveSaver (writing the archive), AppTallies (what the
// application statistics are made from), ExportActions (export and copying) and AppIcons.
// Its own members are spread by role too: the derived lists in NotifyStoreLists.cpp, the
// settings and the scalar properties in NotifyStoreProperties.cpp.

#include "Pelmora/AccessState.h"
#include "Pelmora/AppStatsModel.h"
#include "Pelmora/AppTallies.h"
#include "Pelmora/ArchiveSaver.h"
#include "Pelmora/ExportActions.h"
#include "Pelmora/PollLoop.h"
#include "Pelmora/RecordListModel.h"
#include "Pelmora/RecordingState.h"
#include "Pelmora/StoreServices.h"
#include "notification-core/AppNames.h"
#include "notification-core/ArchiveRecords.h"
#include "notification-core/DBAccessStatus.h"
#include "notification-core/DerivedLists.h"
#include "notification-core/EventSource.h"
#include "notification-core/ExportFormat.h"
#include "notification-core/HistoryStore.h"
#include "notification-core/NotifySettings.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/DesktopEntries.h"
#include "platform/FileAccess.h"
#include "platform/Locale.h"
#include "platform/SavePanel.h"
#include "platform/SettingsStorage.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmora {

// The settings as one value for the views.
struct SettingsValue {
    Q_GADGET
    Q_PROPERTY(QStringList mutedBundleIDs MEMBER mutedBundleIDs)
    Q_PROPERTY(bool defaultTodayOnly MEMBER defaultTodayOnly)
    Q_PROPERTY(double pollIntervalSeconds MEMBER pollIntervalSeconds)
    Q_PROPERTY(bool showMenuBarCount MEMBER showMenuBarCount)
public:
    QStringList mutedBundleIDs;
    bool defaultTodayOnly = false;
    double pollIntervalSeconds = 3.0;
    bool showMenuBarCount = true;
    bool operator==(const SettingsValue&) const = default;
};

class NotifyStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program creates its one store")
    Q_PROPERTY(QString accessStatus READ accessStatusRaw NOTIFY accessStatusChanged)
    Q_PROPERTY(QString accessHeadline READ accessHeadline NOTIFY accessStatusChanged)
    // The access status as the pages present it.
    Q_PROPERTY(pelmora::AccessState* access READ access CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // A string, or null for "every application".
    Q_PROPERTY(QVariant selectedBundleID READ selectedBundleIDValue WRITE setSelectedBundleIDValue
                   NOTIFY selectedBundleIDChanged)
    Q_PROPERTY(bool todayOnly READ todayOnly WRITE setTodayOnly NOTIFY todayOnlyChanged)
    Q_PROPERTY(bool showMuted READ showMuted WRITE setShowMuted NOTIFY showMutedChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY isPollingChanged)
    // Whether the session's notification recorder runs (checked at every poll), and the
    // line the settings show about it.
    Q_PROPERTY(bool recorderRunning READ recorderRunning NOTIFY recorderRunningChanged)
    Q_PROPERTY(QString recorderStatusText READ recorderStatusText NOTIFY recorderRunningChanged)
    // The recorder's switch, and the page the main area shows.
    Q_PROPERTY(pelmora::RecordingState* recording READ recording CONSTANT)
    // Why this run keeps the archive only in memory, for as long as it runs; empty when it
    // saves as usual. Shown in the window itself: a toast may be replaced unseen.
    Q_PROPERTY(QString archiveNotice READ archiveNotice NOTIFY archiveNoticeChanged)
    // False until the first poll has ended (or, without polling, the archive is in): till
    // then no page may say the streams cannot be read.
    Q_PROPERTY(bool accessDecided READ accessDecided NOTIFY accessDecidedChanged)
    // Invalid until the first poll has ended.
    Q_PROPERTY(QDateTime lastPolledAt READ lastPolledAtValue NOTIFY lastPolledAtChanged)
    // A string, or null when no message is shown.
    Q_PROPERTY(QVariant toastMessage READ toastMessageValue NOTIFY toastMessageChanged)
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY toastIsErrorChanged)
    Q_PROPERTY(bool pendingSearchFocusRequest READ pendingSearchFocusRequest WRITE
                   setPendingSearchFocusRequest NOTIFY pendingSearchFocusRequestChanged)
    Q_PROPERTY(bool pendingExportRequest READ pendingExportRequest WRITE setPendingExportRequest
                   NOTIFY pendingExportRequestChanged)
    Q_PROPERTY(pelmora::SettingsValue settings READ settingsValue WRITE setSettingsValue NOTIFY
                   settingsChanged)
    // The settings' fields one by one, for controls bound to a single field.
    Q_PROPERTY(QStringList mutedBundleIDs READ mutedBundleIDs NOTIFY settingsChanged)
    Q_PROPERTY(bool defaultTodayOnly READ defaultTodayOnly WRITE setDefaultTodayOnly NOTIFY
                   settingsChanged)
    Q_PROPERTY(double pollIntervalSeconds READ pollIntervalSeconds WRITE setPollIntervalSeconds
                   NOTIFY settingsChanged)
    Q_PROPERTY(bool showMenuBarCount READ showMenuBarCount WRITE setShowMenuBarCount NOTIFY
                   settingsChanged)
    Q_PROPERTY(int todayCount READ todayCount NOTIFY todayCountChanged)
    Q_PROPERTY(int todayInteracted READ todayInteracted NOTIFY todayInteractedChanged)
    Q_PROPERTY(int mutedCount READ mutedCount NOTIFY mutedCountChanged)
    Q_PROPERTY(int recordCount READ recordCount NOTIFY recordCountChanged)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filteredCountChanged)
    Q_PROPERTY(QAbstractItemModel* filteredRecords READ filteredRecordsModel CONSTANT)
    Q_PROPERTY(QAbstractItemModel* appStats READ appStatsModel CONSTANT)
    // The eight newest records, for the status-item panel.
    Q_PROPERTY(QAbstractItemModel* recentRecords READ recentRecordsModel CONSTANT)

public:
    static constexpr std::string_view settingsKey = "com.pelmora.settings.v1";
    static constexpr std::size_t recordCap = 30'000;
    static constexpr std::size_t recentCount = 8;
    // A read that brings this many events frees enough after its merge to be worth giving
    // back to the system.
    static constexpr std::size_t largeRead = 2'000;

    // Loads the settings and the archive; starts the polling loop when asked to.
    NotifyStore(StoreServices services, bool startPolling, QObject* parent = nullptr);
    ~NotifyStore() override;

    // State.
    const ArchiveRecords& records() const { return records_; }
    DBAccessStatus accessStatus() const { return accessStatus_; }
    const NotifySettings& settings() const { return settings_; }
    // Stores the settings, even unchanged ones; an interval that is not a finite number
    // is refused with everything else assigned with it.
    void setSettings(const NotifySettings& settings);
    const FilterState& filter() const { return filter_; }
    std::optional<Timestamp> lastPolledAt() const { return lastPolledAt_; }
    std::optional<std::string> toast() const { return toast_; }
    // The archive as it would be saved now.
    HistoryFile historyFile() const;

    // Derived lists, as of the last change (which is always the present state).
    std::vector<NotificationRecord> filteredRecords() const { return filteredModel_->records(); }
    std::vector<DayGroup> groupedFiltered() const;
    std::vector<AppNoiseStat> appStats() const { return statsModel_->stats(); }
    RecordCounters counters() const { return counters_; }

    // The callback that opens the main window; set by the application delegate.
    void setOnOpenMainWindowRequested(std::function<void()> callback);

    // The application's icon, or none when no application has that identifier. Needs a
    // QGuiApplication.
    std::optional<QIcon> appIcon(const std::string& bundleID) const;

    void exportArchive(ExportFormat format);
    void copy(const NotificationRecord& record);

    // Properties.
    QString accessStatusRaw() const;
    QString accessHeadline() const;
    AccessState* access() { return &access_; }
    QString searchText() const;
    void setSearchText(const QString& text);
    QVariant selectedBundleIDValue() const;
    void setSelectedBundleIDValue(const QVariant& value);
    void setSelectedBundleID(std::optional<std::string> bundleID);
    bool todayOnly() const { return filter_.todayOnly; }
    void setTodayOnly(bool on);
    bool showMuted() const { return filter_.showMuted; }
    void setShowMuted(bool on);
    bool isPolling() const { return isPolling_; }
    bool recorderRunning() const { return recording_.running(); }
    RecordingState* recording() { return &recording_; }
    QString recorderStatusText() const;
    QString archiveNotice() const { return archiveNotice_; }
    bool accessDecided() const { return lastPolledAt_.has_value() || (loaded_ && !startPolling_); }
    // Whether the archive has been read (at once, or by the worker).
    bool archiveLoaded() const { return loaded_; }
    QDateTime lastPolledAtValue() const;
    QVariant toastMessageValue() const;
    bool toastIsError() const { return toastIsError_; }
    bool pendingSearchFocusRequest() const { return pendingSearchFocusRequest_; }
    void setPendingSearchFocusRequest(bool on);
    bool pendingExportRequest() const { return pendingExportRequest_; }
    void setPendingExportRequest(bool on);
    SettingsValue settingsValue() const;
    void setSettingsValue(const SettingsValue& value);
    QStringList mutedBundleIDs() const;
    bool defaultTodayOnly() const { return settings_.defaultTodayOnly; }
    void setDefaultTodayOnly(bool on);
    double pollIntervalSeconds() const { return settings_.pollIntervalSeconds; }
    void setPollIntervalSeconds(double seconds);
    bool showMenuBarCount() const { return settings_.showMenuBarCount; }
    void setShowMenuBarCount(bool on);
    int todayCount() const { return int(counters_.todayCount); }
    int todayInteracted() const { return int(counters_.todayInteracted); }
    int mutedCount() const { return int(counters_.mutedCount); }
    int recordCount() const { return int(records_.size()); }
    int filteredCount() const { return filteredModel_->count(); }
    QAbstractItemModel* filteredRecordsModel() const { return filteredModel_; }
    RecordListModel* filteredRecordList() const { return filteredModel_; }
    QAbstractItemModel* appStatsModel() const { return statsModel_; }
    QAbstractItemModel* recentRecordsModel() const { return recentModel_; }

    // Operations.
    Q_INVOKABLE void startPollingLoop();
    // One read of the streams merged into the archive: run to its end before returning,
    // or, with readOnWorker, read on the worker and merged when the read ends (isPolling
    // is true until then). Does nothing while another poll runs.
    Q_INVOKABLE void pollOnce();
    // A poll started at once as its own task.
    Q_INVOKABLE void rescanAll();
    // Stops polling and any pending save, then saves at once.
    Q_INVOKABLE void shutdown();
    Q_INVOKABLE QString displayName(const QString& bundleID);
    const std::string& displayName(const std::string& bundleID) {
        return appNames_.displayName(bundleID);
    }
    // What a view shows as the application's icon: the entry's Icon (a theme name or an
    // absolute path of an existing file), a generic application icon name when that is
    // unusable, or "" when no application has that identifier.
    Q_INVOKABLE QString appIconSource(const QString& bundleID) const;
    Q_INVOKABLE void toggleMute(const QString& bundleID);
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void showToast(const QString& message, bool isError = false);
    // "json" or "csv".
    Q_INVOKABLE void exportArchive(const QString& format);
    // Copies the archived record with this id; nothing when there is none.
    Q_INVOKABLE void copyRecord(const QString& id);
    Q_INVOKABLE void copyToClipboard(const QString& text, const QString& label);
    // Calls the open-main-window callback when one is set.
    Q_INVOKABLE void requestOpenMainWindow();
    // Recomputes every derived list and counter and every day title now, for when the
    // system's time zone or language changed under the running program.
    Q_INVOKABLE void recomputeDerived();

signals:
    void accessStatusChanged();
    void searchTextChanged();
    void selectedBundleIDChanged();
    void todayOnlyChanged();
    void showMutedChanged();
    void isPollingChanged();
    void recorderRunningChanged();
    void accessDecidedChanged();
    void archiveNoticeChanged();
    // The archive read on the worker is in.
    void archiveLoadedChanged();
    void lastPolledAtChanged();
    void toastMessageChanged();
    void toastIsErrorChanged();
    void pendingSearchFocusRequestChanged();
    void pendingExportRequestChanged();
    void settingsChanged();
    void todayCountChanged();
    void todayInteractedChanged();
    void mutedCountChanged();
    void recordCountChanged();
    void filteredCountChanged();
    // The archive's records changed (after the models were brought up to date).
    void recordsChanged();

private:
    enum Changed : unsigned {
        RecordsChanged = 1,
        MutedChanged = 2,
        FilterChanged = 4,
        DayChanged = 8,
        StatsChanged = 16, // names may read differently
        Narrowed = 32,     // with FilterChanged alone: no record outside the list can pass
    };

    struct LoadedArchive {
        HistoryFile file;
        LoadReport report;
    };
    LoadedArchive loadArchive() const;
    void takeArchive(LoadedArchive loaded);
    // Waits for the archive read on the worker and takes it in.
    void finishLoading();
    void loadSettings();
    void persistSettings();
    // The second half of a poll, on the GUI thread: merges and publishes the read.
    void finishPoll(PollRead read);
    // Tells the user of symbolic links the read skipped in the stream folders.
    void reportSkippedLinks(const std::vector<std::string>& links);
    DBAccessStatus mapError(int code);
    // Names records that have none (or only their identifier); true when one changed.
    bool resolveAppNames(std::vector<NotificationRecord>& records);
    void refresh(unsigned changed, const ArchiveRecords::Change* change = nullptr);
    void updateFiltered(const ArchiveRecords::Change* change, bool narrowed = false);
    // The rows of a change that leaves the filter and the day as they were.
    void followChange(const ArchiveRecords::Change& change);
    void updateRecent(const ArchiveRecords::Change* change);
    void scheduleMidnight();
    void setAccessStatus(DBAccessStatus status);
    void setIsPolling(bool on);
    void setToast(std::optional<std::string> message);
    // The archive as it is now, for the saver.
    ArchiveSnapshot snapshot() const;
    // The filtered list as it is now, for an export.
    std::vector<NotificationRecord> recordsToExport();
    void cancel(platform::TimerSource::TimerId& timer);

    StoreServices services_;
    AppNames appNames_;
    ArchiveRecords records_;
    // The archive's other fields; its records are records_.
    std::int64_t version_ = 2;
    std::int64_t lastRowID_ = 0;
    UUIDMap uuidToBundleID_;
    NotifySettings settings_;
    FilterState filter_;
    DBAccessStatus accessStatus_ = DBAccessStatus::notFound;
    AccessState access_{*this, this};
    RecordingState recording_{*this, this};
    bool isPolling_ = false;
    std::optional<Timestamp> lastPolledAt_;
    std::optional<std::string> toast_;
    bool toastIsError_ = false;
    bool pendingSearchFocusRequest_ = false;
    bool pendingExportRequest_ = false;
    std::function<void()> openMainWindow_;

    RecordCounters counters_;
    AppTallies tallies_;
    std::size_t publishedRecordCount_ = 0;
    std::optional<Timestamp> todayStart_;
    std::unique_ptr<DayTitles> dayTitles_;
    RecordListModel* filteredModel_;
    AppStatsModel* statsModel_;
    RecordListModel* recentModel_;

    bool startPolling_ = false; // the polling loop starts once the archive is in
    bool loaded_ = false;
    QFutureWatcher<LoadedArchive> loading_;
    bool dropRunningRead_ = false;
    // The archive was cleared while a read was in flight: the read is prepared again.
    bool forgetAfterRead_ = false;
    platform::TimerSource::TimerId toastTimer_ = 0;
    QString archiveNotice_;                  // see archiveNotice
    std::vector<std::string> reportedLinks_; // the links last named (reportSkippedLinks)
    platform::TimerSource::TimerId midnightTimer_ = 0;
    ArchiveSaver saver_;
    PollLoop loop_;
    ExportActions* exports_;
};

} // namespace pelmora
