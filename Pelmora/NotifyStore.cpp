// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/NotifyStore.h"

#include "platform/ShownText.h"

#include "Pelmora/AppIcons.h"

#include "platform/qt/QtUtf8.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cmath>
#include <utility>

namespace pelmora {

using platform::qStringFromUtf8;

namespace {

// The codes of a read that found the streams but could not make sense of them: a
// damaged file, or content that does not decode.
constexpr int corruptFile = 259;
constexpr int corruptContent = 4864;

// Whether this run may replace the archive file that load reported on. A file that
// could not be read for a passing reason (permission, too many open files, an I/O
// error) is left in place, and another run may read it well; a damaged file that could
// not be moved aside would be lost for good.
bool mayReplaceArchive(const LoadReport& report) {
    switch (report.outcome) {
    case LoadReport::Outcome::Loaded:
    case LoadReport::Outcome::Missing:
    case LoadReport::Outcome::SetAside:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Creation

NotifyStore::NotifyStore(StoreServices services, bool startPolling, QObject* parent)
    : QObject(parent), services_(std::move(services)), appNames_(services_.desktopEntries),
      filteredModel_(new RecordListModel(services_.locale, this)),
      statsModel_(new AppStatsModel(this)),
      recentModel_(new RecordListModel(services_.locale, this)),
      saver_(services_.timers, services_.files, services_.archivePath, services_.saveOnWorker,
             [this] { return snapshot(); }),
      loop_(services_.timers, services_.readOnWorker,
            PollLoop::Hooks{[this] { pollOnce(); }, [this] { return isPolling_; },
                            [this] { return settings_.pollIntervalSeconds; },
                            [this](PollRead read) { finishPoll(std::move(read)); }}),
      exports_(new ExportActions(
          services_.savePanel, services_.files, services_.clipboard,
          {[this] { return recordsToExport(); },
           [this](const QString& message, bool isError) { showToast(message, isError); }},
          this)) {
    connect(&recording_, &RecordingState::changed, this, &NotifyStore::recorderRunningChanged);
    loadSettings();
    filter_.todayOnly = settings_.defaultTodayOnly;
    startPolling_ = startPolling;
    if (!services_.loadOnWorker) {
        takeArchive(loadArchive());
        return;
    }
    // The window shows at once, empty, and the list fills when the archive (some 12 MB of
    // JSON at 30,000 records) is parsed; nothing is saved or polled before.
    saver_.setWritable(false);
    refresh(MutedChanged | FilterChanged | DayChanged);
    connect(&loading_, &QFutureWatcherBase::finished, this, [this] { finishLoading(); });
    loading_.setFuture(QtConcurrent::run([this] { return loadArchive(); }));
}

NotifyStore::LoadedArchive NotifyStore::loadArchive() const {
    LoadedArchive loaded;
    loaded.file =
        HistoryStore::load(services_.archivePath, services_.files, services_.clock, &loaded.report,
                           services_.readOnly ? LoadMode::LeaveAsItIs : LoadMode::SetAsideDamaged);
    return loaded;
}

void NotifyStore::finishLoading() {
    if (loaded_)
        return;
    loading_.waitForFinished();
    QFuture<LoadedArchive> future = loading_.future();
    if (!future.isValid() || future.resultCount() == 0)
        return;
    takeArchive(future.takeResult());
}

void NotifyStore::takeArchive(LoadedArchive loaded) {
    HistoryFile& file = loaded.file;
    const LoadReport& report = loaded.report;
    version_ = file.version;
    lastRowID_ = file.lastRowID;
    uuidToBundleID_ = std::move(file.uuidToBundleID);
    // Names resolved here and an archive that was not read as it is make the next save
    // worth writing.
    std::vector<NotificationRecord> records = std::move(file.records);
    const bool renamed = resolveAppNames(records);
    saver_.setDirty(report.outcome != LoadReport::Outcome::Loaded || renamed);
    saver_.setWritable(!services_.readOnly && mayReplaceArchive(report));
    records_ = ArchiveRecords(std::move(records));
    refresh(RecordsChanged | MutedChanged | FilterChanged | DayChanged);
    loaded_ = true;
    // Parsing freed several times the archive's size (the JSON text and its tree).
    loop_.returnFreedMemory();
    if (!saver_.writable() && !services_.readOnly) {
        archiveNotice_ = QStringLiteral("无法读取本地归档，本次运行不会写入，以免覆盖它");
        emit archiveNoticeChanged();
        showToast(archiveNotice_, true);
    }
    emit archiveLoadedChanged();
    if (startPolling_)
        startPollingLoop();
    else
        emit accessDecidedChanged();
}

NotifyStore::~NotifyStore() {
    // The archive's read uses the services too. (A future whose result was taken cannot be
    // waited for.)
    loading_.disconnect(this);
    if (!loaded_)
        loading_.waitForFinished();
    // The read in flight uses the services, which may go right after the store.
    loop_.waitForReads();
    // A background save finishes: its file is complete.
    saver_.waitForWrites();
    for (auto* timer : {&toastTimer_, &midnightTimer_})
        cancel(*timer);
}

void NotifyStore::cancel(platform::TimerSource::TimerId& timer) {
    if (timer != 0)
        services_.timers.cancel(timer);
    timer = 0;
}

bool NotifyStore::resolveAppNames(std::vector<NotificationRecord>& records) {
    bool changed = false;
    for (auto& r : records) {
        if (!r.appName.empty() && r.appName != r.bundleID)
            continue;
        const std::string& name = appNames_.displayName(r.bundleID);
        if (name != r.appName) {
            r.appName = name;
            changed = true;
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------------------
// Polling

void NotifyStore::startPollingLoop() {
    loop_.start();
}

void NotifyStore::pollOnce() {
    if (isPolling_ || !loaded_)
        return;
    setIsPolling(true);
    recording_.refresh();
    if (!services_.readOnWorker) {
        finishPoll(services_.events.readForPoll(uuidToBundleID_));
        return;
    }
    EventSource& events = services_.events;
    const UUIDMap& archiveMap = uuidToBundleID_;
    loop_.readOnWorker([&events, &archiveMap] { return events.readForPoll(archiveMap); });
}

void NotifyStore::reportSkippedLinks(const std::vector<std::string>& links) {
    // Said once for each new set of links, not at every poll.
    if (links.empty() || links == reportedLinks_)
        return;
    reportedLinks_ = links;
    QString text = QStringLiteral("已跳过事件流中的符号链接：") +
                   qStringFromUtf8(platform::shown(links.front()));
    if (links.size() > 1)
        text += QStringLiteral(" 等 %1 个").arg(links.size());
    showToast(text, true);
}

void NotifyStore::finishPoll(PollRead read) {
    loop_.retire(std::move(read.retired));
    if (std::exchange(dropRunningRead_, false)) {
        // Quitting: the read is dropped (the streams keep its events for the next run).
        forgetAfterRead_ = false;
        setIsPolling(false);
        return;
    }
    if (std::exchange(forgetAfterRead_, false)) {
        // Cleared during the read, which did not know: every event is read and merged
        // again.
        services_.events.forgetMerged();
        read = services_.events.readForPoll(uuidToBundleID_);
        loop_.retire(std::move(read.retired));
    }
    if (read.ok()) {
        setAccessStatus(DBAccessStatus::granted);
        reportSkippedLinks(read.skippedLinks);
        if (read.unchanged) {
            refresh(0); // the day may have turned
        } else {
            std::vector<NotificationRecord> incoming = std::move(read.incoming);
            // Named by the identifiers as read, then unknown applications fixed.
            resolveAppNames(incoming);
            for (auto& [uuid, bundleID] : read.mapChanges) {
                uuidToBundleID_[uuid] = std::move(bundleID);
                saver_.markDirty();
            }
            for (auto& [i, bundleID] : read.bundleFixes)
                incoming[i].bundleID = std::move(bundleID);
            ArchiveRecords::Change change;
            const bool large = incoming.size() >= largeRead;
            if (!incoming.empty())
                change = records_.merge(incoming, recordCap);
            incoming = {};
            if (change.changed) {
                saver_.markDirty();
                refresh(RecordsChanged, &change);
            } else {
                refresh(0); // the day may have turned
            }
            if (large)
                loop_.returnFreedMemory();
            saver_.schedule();
        }
    } else {
        setAccessStatus(mapError(read.errorCode));
    }
    setIsPolling(false);
    const Timestamp now = services_.clock.now();
    const bool decided = accessDecided();
    if (lastPolledAt_ != now) {
        lastPolledAt_ = now;
        emit lastPolledAtChanged();
    }
    if (!decided)
        emit accessDecidedChanged();
    loop_.pollEnded();
}

DBAccessStatus NotifyStore::mapError(int code) {
    switch (code) {
    case StreamReadError::noReadPermission:
        return DBAccessStatus::denied;
    case StreamReadError::noSuchFile:
        return DBAccessStatus::notFound;
    case corruptFile:
    case corruptContent:
        return DBAccessStatus::schemaChanged;
    default:
        return services_.events.probeAccess();
    }
}

void NotifyStore::rescanAll() {
    loop_.rescan();
}

// ---------------------------------------------------------------------------------------
// Saving

ArchiveSnapshot NotifyStore::snapshot() const {
    ArchiveSnapshot snapshot{version_, lastRowID_, {}, uuidToBundleID_};
    snapshot.records.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i)
        snapshot.records.push_back(records_.ref(i));
    return snapshot;
}

HistoryFile NotifyStore::historyFile() const {
    HistoryFile file;
    file.version = version_;
    file.lastRowID = lastRowID_;
    file.records = records_.toVector();
    file.uuidToBundleID = uuidToBundleID_;
    return file;
}

void NotifyStore::shutdown() {
    finishLoading();               // saving before the archive is in would lose it
    dropRunningRead_ = isPolling_; // a read still in flight is not merged any more
    loop_.stop();
    saver_.cancelScheduled();
    saver_.saveNow();
}

void NotifyStore::clearHistory() {
    finishLoading();
    version_ = 2;
    // Every event must be merged again; a read in flight still looks at what it forgets.
    if (isPolling_ && services_.readOnWorker)
        forgetAfterRead_ = true;
    else
        services_.events.forgetMerged();
    const auto change = records_.clear();
    saver_.markDirty();
    refresh(RecordsChanged, &change);
    saver_.saveNow();
    showToast(QStringLiteral("已清空本地归档（不影响系统数据）"), false);
}

// ---------------------------------------------------------------------------------------
// Toasts

QVariant NotifyStore::toastMessageValue() const {
    return toast_ ? QVariant(qStringFromUtf8(*toast_)) : QVariant();
}

void NotifyStore::setToast(std::optional<std::string> message) {
    if (message == toast_)
        return;
    toast_ = std::move(message);
    emit toastMessageChanged();
}

void NotifyStore::showToast(const QString& message, bool isError) {
    const std::string text = message.toStdString();
    setToast(text);
    if (isError != toastIsError_) {
        toastIsError_ = isError;
        emit toastIsErrorChanged();
    }
    cancel(toastTimer_);
    toastTimer_ =
        services_.timers.start(std::chrono::milliseconds(isError ? 4200 : 2800), [this, text] {
            toastTimer_ = 0;
            // Only this message goes; a newer one has its own timer.
            if (toast_ == text)
                setToast(std::nullopt);
        });
}

// ---------------------------------------------------------------------------------------
// Names, icons, muting and the settings pane

QString NotifyStore::displayName(const QString& bundleID) {
    return qStringFromUtf8(appNames_.displayName(bundleID.toStdString()));
}

QString NotifyStore::appIconSource(const QString& bundleID) const {
    return pelmora::appIconSource(appNames_, bundleID.toStdString());
}

std::optional<QIcon> NotifyStore::appIcon(const std::string& bundleID) const {
    return pelmora::appIcon(appNames_, bundleID);
}

void NotifyStore::toggleMute(const QString& bundleID) {
    const std::string b = bundleID.toStdString();
    auto s = settings_;
    if (s.mutedBundleIDs.erase(b) != 0) {
        setSettings(s);
        showToast(QStringLiteral("已恢复显示 ") + displayName(bundleID) + QStringLiteral(" 的通知"),
                  false);
    } else {
        s.mutedBundleIDs.insert(b);
        setSettings(s);
        showToast(QStringLiteral("已从归档隐藏 ") + displayName(bundleID), false);
    }
}

// ---------------------------------------------------------------------------------------
// Export and copy

std::vector<NotificationRecord> NotifyStore::recordsToExport() {
    refresh(0); // the list as it is now, should the day have turned a moment ago
    return filteredRecords();
}

void NotifyStore::exportArchive(const QString& format) {
    if (auto f = exportFormat::fromRawValue(format.toStdString()))
        exportArchive(*f);
}

void NotifyStore::exportArchive(ExportFormat format) {
    exports_->exportRecords(format);
}

void NotifyStore::copy(const NotificationRecord& record) {
    exports_->copy(record);
}

void NotifyStore::copyRecord(const QString& id) {
    if (const NotificationRecord* record = records_.find(id.toStdString()))
        copy(*record);
}

void NotifyStore::copyToClipboard(const QString& text, const QString& label) {
    exports_->copyText(text.toStdString(), label);
}

} // namespace pelmora
