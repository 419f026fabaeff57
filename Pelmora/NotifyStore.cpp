#include "Pelmora/NotifyStore.h"

#include "pelmora-recorder/RecorderLock.h"

#include "platform/JsonWriter.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxFileAccess.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtSavePanel.h"
#include "platform/qt/QtSettingsStorage.h"
#include "platform/qt/QtTimerSource.h"
#include "platform/qt/QtUtf8.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <boost/json/parse.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace pelmora {

using platform::qStringFromUtf8;

namespace {

constexpr std::string_view genericIcon = "application-x-executable";

// The codes of a read that found the streams but could not make sense of them: a
// damaged file, or content that does not decode.
constexpr int corruptFile = 259;
constexpr int corruptContent = 4864;

// Whether this run may replace the archive file that load reported on. A read that
// failed for a passing reason (permission, too many open files, an I/O error) says
// nothing about the file, which another run may read well; and a damaged file that
// could not be moved aside would be lost for good.
bool mayReplaceArchive(const LoadReport& report) {
    switch (report.outcome) {
    case LoadReport::Outcome::Loaded:
    case LoadReport::Outcome::Missing:
        return true;
    case LoadReport::Outcome::SetAside:
        switch (report.readError) {
        case EACCES:
        case EPERM:
        case EMFILE:
        case ENFILE:
        case EIO:
            return false;
        default:
            return true;
        }
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The system's services

struct SystemStoreServices::Impl {
    platform::SystemClock clock;
    platform::QtTimerSource timers;
    platform::LinuxLocale locale;
    platform::LinuxDesktopEntries desktopEntries;
    platform::LinuxWorkspace workspace;
    platform::QtSavePanel savePanel;
    platform::QtClipboard clipboard;
    platform::QtSettingsStorage preferences{"Pelmora", "Pelmora"};
    platform::LinuxFileAccess files;
    BiomeReader::Environment environment{files, clock, platform::homeFolder()};
    StreamReaderSource events{environment};
};

SystemStoreServices::SystemStoreServices() : d(std::make_unique<Impl>()) {}
SystemStoreServices::~SystemStoreServices() = default;

StoreServices SystemStoreServices::services() {
    return StoreServices{d->clock,
                         d->timers,
                         d->locale,
                         d->desktopEntries,
                         d->workspace,
                         d->savePanel,
                         d->clipboard,
                         d->preferences,
                         d->files,
                         d->events,
                         HistoryStore::historyFilePath(platform::applicationDataFolder()),
                         /*readOnWorker=*/true,
                         /*saveOnWorker=*/true};
}

// ---------------------------------------------------------------------------------------
// Creation

NotifyStore::NotifyStore(StoreServices services, bool startPolling, QObject* parent)
    : QObject(parent), services_(std::move(services)), appNames_(services_.desktopEntries),
      filteredModel_(new RecordListModel(services_.locale, this)),
      statsModel_(new AppStatsModel(this)),
      recentModel_(new RecordListModel(services_.locale, this)), pool_(new QThreadPool(this)),
      reading_(new QFutureWatcher<PreparedRead>(this)), savePool_(new QThreadPool(this)) {
    pool_->setMaxThreadCount(1);
    savePool_->setMaxThreadCount(1);
    connect(reading_, &QFutureWatcherBase::finished, this, [this] {
        // Once per read: a result is taken only once (takeResult leaves the future
        // invalid), and a watcher may report a future that has none.
        QFuture<PreparedRead> future = reading_->future();
        if (!future.isValid() || future.isCanceled() || future.resultCount() == 0)
            return;
        finishPoll(future.takeResult());
    });
    loadSettings();
    LoadReport report;
    HistoryFile file =
        HistoryStore::load(services_.archivePath, services_.files, services_.clock, &report);
    version_ = file.version;
    lastRowID_ = file.lastRowID;
    uuidToBundleID_ = std::move(file.uuidToBundleID);
    // Names resolved here and an archive that was not read as it is make the next save
    // worth writing.
    std::vector<NotificationRecord> loaded = std::move(file.records);
    const bool renamed = resolveAppNames(loaded);
    archiveDirty_ = report.outcome != LoadReport::Outcome::Loaded || renamed;
    archiveWritable_ = mayReplaceArchive(report);
    records_ = ArchiveRecords(std::move(loaded));
    filter_.todayOnly = settings_.defaultTodayOnly;
    refresh(RecordsChanged | MutedChanged | FilterChanged | DayChanged);
    if (!archiveWritable_)
        showToast(QStringLiteral("无法读取本地归档，本次运行不会写入，以免覆盖它"), true);
    if (startPolling)
        startPollingLoop();
}

NotifyStore::~NotifyStore() {
    // The read in flight uses the services, which may go right after the store.
    // (The pool, not the watcher: a future whose result was taken cannot be waited for.)
    reading_->disconnect(this);
    pool_->waitForDone();
    // A background save finishes: its file is complete.
    savePool_->waitForDone();
    for (auto* timer : {&pollTimer_, &saveTimer_, &toastTimer_, &midnightTimer_, &retireTimer_})
        cancel(*timer);
    for (auto id : rescanTimers_)
        services_.timers.cancel(id);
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
// Settings

void NotifyStore::loadSettings() {
    settings_ = NotifySettings();
    const auto stored = services_.preferences.read(settingsKey);
    if (!stored)
        return;
    boost::system::error_code error;
    const boost::json::value json = boost::json::parse(*stored, error);
    if (error)
        return;
    if (auto decoded = decodeSettings(json); decoded.ok())
        settings_ = std::move(decoded).value();
}

void NotifyStore::persistSettings() {
    services_.preferences.write(settingsKey, platform::json::write(toJson(settings_)));
}

void NotifyStore::setSettings(const NotifySettings& settings) {
    // JSON has no NaN or infinity: such an interval would be stored as null, and stored
    // settings that do not decode are all dropped at the next start, the muted list
    // with them. The assignment is refused and the settings stay as they were.
    if (!std::isfinite(settings.pollIntervalSeconds))
        return;
    const bool mutedChanged = settings.mutedBundleIDs != settings_.mutedBundleIDs;
    const bool changed = settings != settings_;
    settings_ = settings;
    persistSettings(); // every assignment is stored, even one that changes nothing
    if (mutedChanged)
        refresh(MutedChanged);
    if (changed)
        emit settingsChanged();
}

SettingsValue NotifyStore::settingsValue() const {
    SettingsValue v;
    v.mutedBundleIDs = mutedBundleIDs();
    v.defaultTodayOnly = settings_.defaultTodayOnly;
    v.pollIntervalSeconds = settings_.pollIntervalSeconds;
    v.showMenuBarCount = settings_.showMenuBarCount;
    return v;
}

void NotifyStore::setSettingsValue(const SettingsValue& value) {
    NotifySettings s;
    for (const auto& id : value.mutedBundleIDs)
        s.mutedBundleIDs.insert(id.toStdString());
    s.defaultTodayOnly = value.defaultTodayOnly;
    s.pollIntervalSeconds = value.pollIntervalSeconds;
    s.showMenuBarCount = value.showMenuBarCount;
    setSettings(s);
}

QStringList NotifyStore::mutedBundleIDs() const {
    QStringList ids;
    for (const auto& id : settings_.mutedBundleIDs)
        ids.append(qStringFromUtf8(id));
    return ids;
}

void NotifyStore::setDefaultTodayOnly(bool on) {
    auto s = settings_;
    s.defaultTodayOnly = on;
    setSettings(s);
}

void NotifyStore::setPollIntervalSeconds(double seconds) {
    auto s = settings_;
    s.pollIntervalSeconds = seconds;
    setSettings(s);
}

void NotifyStore::setShowMenuBarCount(bool on) {
    auto s = settings_;
    s.showMenuBarCount = on;
    setSettings(s);
}

// ---------------------------------------------------------------------------------------
// Polling

void NotifyStore::startPollingLoop() {
    cancel(pollTimer_);
    const std::uint64_t generation = ++loopGeneration_;
    pollTimer_ = services_.timers.start(std::chrono::milliseconds(0),
                                        [this, generation] { runLoop(generation); });
}

void NotifyStore::runLoop(std::uint64_t generation) {
    pollTimer_ = 0;
    if (generation != loopGeneration_)
        return;
    const bool othersPoll = isPolling_;
    pollOnce();
    if (isPolling_ && !othersPoll) {
        loopAwaitingPoll_ = generation; // the wait begins when this poll has ended
        return;
    }
    scheduleNextPoll(generation);
}

void NotifyStore::scheduleNextPoll(std::uint64_t generation) {
    if (generation != loopGeneration_)
        return; // cancelled while polling
    // Read afresh before every wait; never less than 1.5 s (NaN included), and no longer
    // than a timer can wait.
    double seconds = settings_.pollIntervalSeconds;
    if (!(seconds >= 1.5))
        seconds = 1.5;
    const auto delay =
        std::chrono::milliseconds(std::llround(std::min(seconds * 1000.0, 2'000'000'000.0)));
    pollTimer_ = services_.timers.start(delay, [this, generation] { runLoop(generation); });
}

void NotifyStore::pollOnce() {
    if (isPolling_)
        return;
    setIsPolling(true);
    if (const bool running = recorderIsRunning(); running != recorderRunning_) {
        recorderRunning_ = running;
        emit recorderRunningChanged();
    }
    if (!services_.readOnWorker) {
        finishPoll(prepare(services_.events.fetchAllEvents(), polls_, uuidToBundleID_));
        return;
    }
    EventSource& events = services_.events;
    const PollBookkeeping& polls = polls_;
    const UUIDMap& archiveMap = uuidToBundleID_;
    reading_->setFuture(QtConcurrent::run(pool_, [&events, &polls, &archiveMap] {
        return prepare(events.fetchAllEvents(), polls, archiveMap);
    }));
}

NotifyStore::PreparedRead NotifyStore::prepare(FetchResult result, const PollBookkeeping& polls,
                                               const UUIDMap& archiveMap) {
    PreparedRead read{std::move(result), {}, {}, {}};
    if (!read.result.ok())
        return read;
    const StreamEvents& streams = read.result.value();
    // Most polls read the previous poll's events again and perhaps a few new ones after
    // them: only the new ones are named, fixed and merged.
    const std::size_t known = polls.alreadyMerged(streams, archiveMap);
    read.incoming.assign(streams.events.begin() + std::ptrdiff_t(known), streams.events.end());
    for (const auto& [uuid, bundleID] : streams.uuidToBundleID) {
        auto it = archiveMap.find(uuid);
        if (it == archiveMap.end() || it->second != bundleID)
            read.mapChanges.emplace_back(uuid, bundleID);
    }
    // An unknown-application event takes its application from the map as it will be
    // after the merge: the read's entry, else the archive's.
    for (std::size_t i = 0; i < read.incoming.size(); ++i) {
        const NotificationRecord& e = read.incoming[i];
        if (e.bundleID != PollBookkeeping::unknownBundleID)
            continue;
        if (auto it = streams.uuidToBundleID.find(e.notificationUUID);
            it != streams.uuidToBundleID.end())
            read.bundleFixes.emplace_back(i, it->second);
        else if (auto at = archiveMap.find(e.notificationUUID); at != archiveMap.end())
            read.bundleFixes.emplace_back(i, at->second);
    }
    return read;
}

void NotifyStore::finishPoll(PreparedRead read) {
    if (std::exchange(dropRunningRead_, false)) {
        // Quitting: the read is dropped (the streams keep its events for the next run).
        forgetAfterRead_ = false;
        retire(read.result.ok() ? std::optional<StreamEvents>(std::move(read.result).value())
                                : std::nullopt);
        setIsPolling(false);
        return;
    }
    if (std::exchange(forgetAfterRead_, false)) {
        // Cleared during the read: every event of it is merged again.
        retire(polls_.forget());
        read = prepare(std::move(read.result), polls_, uuidToBundleID_);
    }
    if (read.result.ok()) {
        setAccessStatus(DBAccessStatus::granted);
        StreamEvents streams = std::move(read.result).value();
        std::vector<NotificationRecord> incoming = std::move(read.incoming);
        // Named by the identifiers as read, then unknown applications fixed.
        resolveAppNames(incoming);
        for (auto& [uuid, bundleID] : read.mapChanges) {
            uuidToBundleID_[uuid] = std::move(bundleID);
            archiveDirty_ = true;
        }
        for (auto& [i, bundleID] : read.bundleFixes)
            incoming[i].bundleID = std::move(bundleID);
        ArchiveRecords::Change change;
        if (!incoming.empty())
            change = records_.merge(incoming, recordCap);
        // The previous read goes after the rows are published (freeing tens of thousands
        // of records takes a few milliseconds).
        retire(polls_.remember(std::move(streams)));
        if (change.changed) {
            archiveDirty_ = true;
            refresh(RecordsChanged, &change);
        } else {
            refresh(0); // the day may have turned
        }
        scheduleSave();
    } else {
        setAccessStatus(mapError(read.result.error().code));
    }
    setIsPolling(false);
    const Timestamp now = services_.clock.now();
    if (lastPolledAt_ != now) {
        lastPolledAt_ = now;
        emit lastPolledAtChanged();
    }
    if (const auto generation = std::exchange(loopAwaitingPoll_, 0); generation != 0)
        scheduleNextPoll(generation);
}

void NotifyStore::retire(std::optional<StreamEvents> read) {
    if (!read)
        return;
    if (services_.readOnWorker) {
        // Freed on the worker, after the next read at the latest.
        auto doomed = std::make_shared<StreamEvents>(std::move(*read));
        pool_->start([doomed = std::move(doomed)]() mutable { doomed.reset(); });
        return;
    }
    retired_.push_back(std::move(*read));
    if (retireTimer_ == 0)
        retireTimer_ = services_.timers.start(std::chrono::milliseconds(0), [this] {
            retireTimer_ = 0;
            retired_.clear();
        });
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
    auto id = std::make_shared<platform::TimerSource::TimerId>(0);
    *id = services_.timers.start(std::chrono::milliseconds(0), [this, id] {
        std::erase(rescanTimers_, *id);
        pollOnce();
    });
    rescanTimers_.push_back(*id);
}

// ---------------------------------------------------------------------------------------
// Saving

HistoryFile NotifyStore::historyFile() const {
    HistoryFile file;
    file.version = version_;
    file.lastRowID = lastRowID_;
    file.records = records_.toVector();
    file.uuidToBundleID = uuidToBundleID_;
    return file;
}

void NotifyStore::scheduleSave() {
    // A pending save keeps its time: were each poll to put it off again, polls spaced
    // closer than the delay would leave everything unsaved until quit.
    if (saveTimer_ != 0)
        return;
    saveTimer_ = services_.timers.start(std::chrono::seconds(3), [this] {
        saveTimer_ = 0;
        saveScheduled();
    });
}

bool NotifyStore::saveWanted() const {
    if (!archiveWritable_)
        return false; // the records stay in memory for this run
    // An archive that did not change since it was last written or read is not written
    // again, unless its file has gone meanwhile (deleted while the program ran); a failed
    // save leaves it marked, so the next scheduled save tries again.
    return archiveDirty_ || failedSave_.load() == savesTaken_ ||
           !services_.files.exists(services_.archivePath);
}

void NotifyStore::saveNow() {
    // An older snapshot still being written must not land after this one.
    savePool_->waitForDone();
    if (!saveWanted())
        return;
    ++savesTaken_;
    if (!HistoryStore::save(historyFile(), services_.archivePath, services_.files))
        archiveDirty_ = false;
}

void NotifyStore::saveScheduled() {
    if (!services_.saveOnWorker) {
        saveNow();
        return;
    }
    if (!saveWanted())
        return;
    // The snapshot shares the immutable records; copying and encoding them is the
    // worker's part.
    struct Snapshot {
        std::int64_t version;
        std::int64_t lastRowID;
        std::vector<RecordRef> records;
        UUIDMap uuidToBundleID;
    };
    auto snapshot = std::make_shared<Snapshot>(Snapshot{version_, lastRowID_, {}, uuidToBundleID_});
    snapshot->records.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i)
        snapshot->records.push_back(records_.ref(i));
    archiveDirty_ = false;
    const std::uint64_t taken = ++savesTaken_;
    const platform::FileAccess& files = services_.files;
    savePool_->start([this, snapshot = std::move(snapshot), taken, &files,
                      path = services_.archivePath]() mutable {
        HistoryFile file;
        file.version = snapshot->version;
        file.lastRowID = snapshot->lastRowID;
        file.records.reserve(snapshot->records.size());
        for (const RecordRef& r : snapshot->records)
            file.records.push_back(r->record);
        file.uuidToBundleID = std::move(snapshot->uuidToBundleID);
        snapshot.reset();
        if (HistoryStore::save(file, path, files))
            failedSave_.store(taken); // tried again at the next save, unless a later one went
    });
}

void NotifyStore::shutdown() {
    dropRunningRead_ = isPolling_; // a read still in flight is not merged any more
    ++loopGeneration_;
    cancel(pollTimer_);
    cancel(saveTimer_);
    saveNow();
}

void NotifyStore::clearHistory() {
    version_ = 2;
    // Every event must be merged again; a read in flight still looks at what it forgets.
    if (isPolling_ && services_.readOnWorker)
        forgetAfterRead_ = true;
    else
        retire(polls_.forget());
    const auto change = records_.clear();
    archiveDirty_ = true;
    refresh(RecordsChanged, &change);
    saveNow();
    showToast(QStringLiteral("已清空本地归档（不影响系统数据）"), false);
}

// ---------------------------------------------------------------------------------------
// Derived lists

void NotifyStore::refresh(unsigned changed, const ArchiveRecords::Change* change) {
    const Timestamp today = services_.locale.startOfDay(services_.clock.now());
    // Whether the local times of day may read differently: not a day that ran out, but
    // another time zone (or a clock set elsewhere, or a forced recomputation).
    bool timesMoved = false;
    if (todayStart_ != today) {
        // A new day, or another time zone: titles are made afresh too.
        timesMoved = !todayStart_ ||
                     services_.locale.startOfDay(*todayStart_ + std::chrono::hours(30)) != today;
        todayStart_ = today;
        dayTitles_ = std::make_unique<DayTitles>(services_.locale);
        changed |= DayChanged;
        scheduleMidnight();
    }
    const auto at = [this](std::size_t i) -> const NotificationRecord& { return records_[i]; };
    // A change of the records alone (most often a poll's few records) updates what it
    // touches; anything else recomputes over the whole archive.
    const bool incremental = changed == RecordsChanged && change && change->keptOrder;
    if (changed & (RecordsChanged | MutedChanged | DayChanged)) {
        const RecordCounters old = counters_;
        if (incremental) {
            const auto& muted = settings_.mutedBundleIDs;
            const auto count = [&](const NotificationRecord& r, std::int64_t sign) {
                if (r.deliveredAt >= today)
                    (r.kind.isInteraction() ? counters_.todayInteracted : counters_.todayCount) +=
                        sign;
                if (!muted.empty() && muted.count(r.bundleID) != 0)
                    counters_.mutedCount += sign;
            };
            for (const RecordRef& r : change->left)
                count(r->record, -1);
            for (std::size_t p : change->entered)
                count(records_[p], 1);
        } else {
            counters_ = countRecords(records_.size(), at, settings_.mutedBundleIDs, today);
        }
        if (counters_.todayCount != old.todayCount)
            emit todayCountChanged();
        if (counters_.todayInteracted != old.todayInteracted)
            emit todayInteractedChanged();
        if (counters_.mutedCount != old.mutedCount)
            emit mutedCountChanged();
    }
    if (changed & (RecordsChanged | DayChanged | StatsChanged)) {
        if (incremental)
            followTallies(*change);
        else if (changed & (RecordsChanged | DayChanged))
            rebuildTallies();
        statsModel_->update(statsFromTallies(), settings_.mutedBundleIDs);
    } else if (changed & MutedChanged) {
        statsModel_->update(statsModel_->stats(), settings_.mutedBundleIDs);
    }
    // Every day change rebuilds the list: besides the "today only" filter, the day
    // titles depend on the time zone, which is noticed here as a change of today's start.
    if (incremental)
        followChange(*change);
    else if (changed & (RecordsChanged | MutedChanged | FilterChanged | DayChanged))
        updateFiltered(change, changed == (FilterChanged | Narrowed));
    if (timesMoved) {
        filteredModel_->timesOfDayChanged();
        recentModel_->timesOfDayChanged();
    }
    if (changed & RecordsChanged) {
        updateRecent(change);
        if (publishedRecordCount_ != records_.size()) {
            publishedRecordCount_ = records_.size();
            emit recordCountChanged();
        }
        emit recordsChanged();
    }
}

void NotifyStore::recomputeDerived() {
    todayStart_.reset(); // new day titles and a new midnight too
    refresh(MutedChanged | FilterChanged | DayChanged | StatsChanged);
}

void NotifyStore::updateFiltered(const ArchiveRecords::Change* change, bool narrowed) {
    const RecordFilter filter(filter_, settings_.mutedBundleIDs, *todayStart_);
    const std::vector<std::size_t> positions =
        narrowed ? records_.filter(filter, filteredModel_->positions()) : records_.filter(filter);
    std::vector<RecordListModel::Row> next;
    next.reserve(positions.size());
    const std::string* lastTitle = nullptr;
    QString title;
    std::size_t runStart = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::string& day = dayTitles_->title(records_[positions[k]].deliveredAt);
        if (&day != lastTitle) {
            if (lastTitle == nullptr || day != *lastTitle) {
                for (std::size_t m = runStart; m < k; ++m)
                    next[m].dayCount = int(k - runStart);
                runStart = k;
            }
            lastTitle = &day;
            title = qStringFromUtf8(day);
        }
        next.push_back({records_.ref(positions[k]), positions[k], title, 0});
    }
    for (std::size_t m = runStart; m < next.size(); ++m)
        next[m].dayCount = int(next.size() - runStart);
    const int before = filteredModel_->count();
    filteredModel_->update(std::move(next), change ? &change->oldToNew : nullptr, records_.size());
    if (filteredModel_->count() != before)
        emit filteredCountChanged();
}

void NotifyStore::followChange(const ArchiveRecords::Change& change) {
    const RecordFilter filter(filter_, settings_.mutedBundleIDs, *todayStart_);
    std::vector<RecordListModel::Row> entered;
    for (std::size_t p : change.entered) {
        const RecordRef& ref = records_.ref(p);
        if (filter.passes(ref->record, ref->searchText))
            entered.push_back(
                {ref, p, qStringFromUtf8(dayTitles_->title(ref->record.deliveredAt)), 0});
    }
    const int before = filteredModel_->count();
    filteredModel_->applyChange(change, std::move(entered), records_);
    if (filteredModel_->count() != before)
        emit filteredCountChanged();
}

// Counts one record into its application's tally (step +1) or out of it (step -1);
// whether it is a delivery, whose position the tally also follows.
bool NotifyStore::countRecord(AppTally& t, const NotificationRecord& r, Timestamp today, int step) {
    if (r.kind.isInteraction()) {
        t.interactions += step;
        return false;
    }
    t.total += step;
    if (r.deliveredAt >= today)
        t.today += step;
    return true;
}

// The same figures as pelmora::appStats() over the records: an entry per application
// with a delivery, named after its oldest delivery, first in the order of their newest
// deliveries, then sorted.
void NotifyStore::rebuildTallies() {
    tallies_.clear();
    const Timestamp today = *todayStart_;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        AppTally& t = tallies_.try_emplace(records_[i].bundleID).first->second;
        if (!countRecord(t, records_[i], today, +1))
            continue;
        if (t.newest < 0)
            t.newest = std::ptrdiff_t(i);
        t.oldest = std::ptrdiff_t(i);
    }
}

void NotifyStore::followTallies(const ArchiveRecords::Change& change) {
    const Timestamp today = *todayStart_;
    const auto isEntered = [&](std::ptrdiff_t p) {
        return std::binary_search(change.entered.begin(), change.entered.end(), std::size_t(p));
    };
    // Deliveries keep their places relative to each other; one that left (or took a new
    // form) is looked for again below when its application has others.
    struct Lost {
        bool newest = false;
        bool oldest = false;
    };
    std::unordered_map<AppTally*, Lost> lost;
    const auto follow = [&](std::ptrdiff_t& p, AppTally* t, bool newest) {
        if (p < 0)
            return;
        const std::ptrdiff_t now =
            std::size_t(p) < change.oldToNew.size() ? change.oldToNew[std::size_t(p)] : -1;
        if (now < 0 || isEntered(now)) {
            p = -1;
            (newest ? lost[t].newest : lost[t].oldest) = true;
        } else {
            p = now;
        }
    };
    for (auto& [bundleID, t] : tallies_) {
        follow(t.newest, &t, true);
        follow(t.oldest, &t, false);
    }
    for (const RecordRef& ref : change.left)
        countRecord(tallies_.find(ref->record.bundleID)->second, ref->record, today, -1);
    for (std::size_t p : change.entered) {
        AppTally& t = tallies_.try_emplace(records_[p].bundleID).first->second;
        if (!countRecord(t, records_[p], today, +1))
            continue;
        const auto at = std::ptrdiff_t(p);
        if (t.newest < 0 || at < t.newest)
            t.newest = at;
        if (t.oldest < 0 || at > t.oldest)
            t.oldest = at;
    }
    // Lost ends looked for from their side of the list; most often the cap cut off an
    // application's oldest deliveries and its next one lies a few records up.
    std::size_t newestWanted = 0, oldestWanted = 0;
    for (auto& [t, l] : lost) {
        if (t->total == 0) {
            t->newest = t->oldest = -1;
            l = {};
            continue;
        }
        if (l.newest) {
            t->newest = -1;
            ++newestWanted;
        }
        if (l.oldest) {
            t->oldest = -1;
            ++oldestWanted;
        }
    }
    for (std::size_t i = 0; newestWanted > 0 && i < records_.size(); ++i) {
        const NotificationRecord& r = records_[i];
        if (r.kind.isInteraction())
            continue;
        AppTally& t = tallies_.find(r.bundleID)->second;
        if (auto l = lost.find(&t); l != lost.end() && l->second.newest) {
            l->second.newest = false;
            t.newest = std::ptrdiff_t(i);
            --newestWanted;
        }
    }
    for (std::size_t i = records_.size(); oldestWanted > 0 && i > 0; --i) {
        const NotificationRecord& r = records_[i - 1];
        if (r.kind.isInteraction())
            continue;
        AppTally& t = tallies_.find(r.bundleID)->second;
        if (auto l = lost.find(&t); l != lost.end() && l->second.oldest) {
            l->second.oldest = false;
            t.oldest = std::ptrdiff_t(i - 1);
            --oldestWanted;
        }
    }
    std::erase_if(tallies_, [](const auto& entry) {
        return entry.second.total == 0 && entry.second.interactions == 0;
    });
}

std::vector<AppNoiseStat> NotifyStore::statsFromTallies() {
    std::vector<std::pair<const std::string*, const AppTally*>> ordered;
    for (const auto& [bundleID, t] : tallies_)
        if (t.total > 0)
            ordered.emplace_back(&bundleID, &t);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second->newest < b.second->newest; });
    std::vector<AppNoiseStat> stats;
    stats.reserve(ordered.size());
    for (const auto& [bundleID, t] : ordered) {
        const std::string& appName = records_[std::size_t(t->oldest)].appName;
        std::string name = appName.empty() ? appNames_.displayName(*bundleID) : appName;
        stats.emplace_back(*bundleID, std::move(name), t->total, t->today, t->interactions);
    }
    sortAppStats(stats, services_.locale);
    return stats;
}

void NotifyStore::updateRecent(const ArchiveRecords::Change* change) {
    std::vector<RecordListModel::Row> next;
    for (std::size_t i = 0; i < std::min(recentCount, records_.size()); ++i)
        next.push_back({records_.ref(i), i, QString(), 0});
    recentModel_->update(std::move(next), change ? &change->oldToNew : nullptr, records_.size());
}

void NotifyStore::scheduleMidnight() {
    cancel(midnightTimer_);
    // The next local midnight: some instant 30 hours after today's start lies in the
    // next day whatever daylight saving time does.
    const Timestamp next = services_.locale.startOfDay(*todayStart_ + std::chrono::hours(30));
    const auto delay =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::ceil<std::chrono::milliseconds>(next - services_.clock.now()));
    midnightTimer_ = services_.timers.start(delay, [this] {
        midnightTimer_ = 0;
        refresh(0);
        // Fired a little early (the timer counts monotonic time): try again shortly.
        if (midnightTimer_ == 0)
            midnightTimer_ = services_.timers.start(std::chrono::milliseconds(250), [this] {
                midnightTimer_ = 0;
                refresh(0);
                if (midnightTimer_ == 0)
                    scheduleMidnight();
            });
    });
}

std::vector<DayGroup> NotifyStore::groupedFiltered() const {
    std::vector<DayGroup> groups;
    const RecordListModel& list = *filteredModel_;
    for (int i = 0; i < list.count(); ++i) {
        const QString day = list.data(list.index(i), RecordListModel::DayRole).toString();
        if (i == 0 || day != list.data(list.index(i - 1), RecordListModel::DayRole).toString())
            groups.push_back(DayGroup{day.toStdString(), {}});
        groups.back().items.push_back(list.record(i));
    }
    return groups;
}

// ---------------------------------------------------------------------------------------
// Filter members and other scalar state

QString NotifyStore::accessStatusRaw() const {
    return qStringFromUtf8(rawValue(accessStatus_));
}
QString NotifyStore::accessHeadline() const {
    return qStringFromUtf8(headline(accessStatus_));
}

void NotifyStore::setAccessStatus(DBAccessStatus status) {
    if (status == accessStatus_)
        return;
    accessStatus_ = status;
    emit accessStatusChanged();
}

void NotifyStore::setIsPolling(bool on) {
    if (on == isPolling_)
        return;
    isPolling_ = on;
    emit isPollingChanged();
}

QString NotifyStore::recorderStatusText() const {
    return recorderRunning_ ? QStringLiteral("通知记录器正在运行")
                            : QStringLiteral("通知记录器未运行，新的通知不会被记录");
}

QString NotifyStore::searchText() const {
    return qStringFromUtf8(filter_.searchText);
}

void NotifyStore::setSearchText(const QString& text) {
    std::string value = text.toStdString();
    if (value == filter_.searchText)
        return;
    const std::string before = prepareQuery(filter_.searchText);
    const std::string after = prepareQuery(value);
    filter_.searchText = std::move(value);
    // Typing on narrows the list: what passes the longer query passed the shorter one.
    if (after != before)
        refresh(FilterChanged | (after.find(before) != std::string::npos ? Narrowed : 0u));
    emit searchTextChanged();
}

QVariant NotifyStore::selectedBundleIDValue() const {
    if (!filter_.selectedBundleID)
        return {};
    return qStringFromUtf8(*filter_.selectedBundleID);
}

void NotifyStore::setSelectedBundleIDValue(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        setSelectedBundleID(std::nullopt);
    else
        setSelectedBundleID(value.toString().toStdString());
}

void NotifyStore::setSelectedBundleID(std::optional<std::string> bundleID) {
    if (bundleID == filter_.selectedBundleID)
        return;
    filter_.selectedBundleID = std::move(bundleID);
    refresh(FilterChanged);
    emit selectedBundleIDChanged();
}

void NotifyStore::setTodayOnly(bool on) {
    if (on == filter_.todayOnly)
        return;
    filter_.todayOnly = on;
    refresh(FilterChanged);
    emit todayOnlyChanged();
}

void NotifyStore::setShowMuted(bool on) {
    if (on == filter_.showMuted)
        return;
    filter_.showMuted = on;
    if (!settings_.mutedBundleIDs.empty())
        refresh(FilterChanged);
    emit showMutedChanged();
}

QDateTime NotifyStore::lastPolledAtValue() const {
    if (!lastPolledAt_)
        return {};
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(lastPolledAt_->time_since_epoch())
            .count(),
        Qt::UTC);
}

void NotifyStore::setPendingSearchFocusRequest(bool on) {
    if (on == pendingSearchFocusRequest_)
        return;
    pendingSearchFocusRequest_ = on;
    emit pendingSearchFocusRequestChanged();
}

void NotifyStore::setPendingExportRequest(bool on) {
    if (on == pendingExportRequest_)
        return;
    pendingExportRequest_ = on;
    emit pendingExportRequestChanged();
}

void NotifyStore::setOnOpenMainWindowRequested(std::function<void()> callback) {
    openMainWindow_ = std::move(callback);
}

void NotifyStore::requestOpenMainWindow() {
    if (openMainWindow_)
        openMainWindow_();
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
    const auto entry = appNames_.installedApplication(bundleID.toStdString());
    if (!entry)
        return {};
    const std::string& icon = entry->icon;
    if (icon.empty() || !platform::utf8::isValid(icon))
        return qStringFromUtf8(genericIcon);
    const QString source = qStringFromUtf8(icon);
    if (icon.front() == '/')
        return QFileInfo(source).isFile() ? source : qStringFromUtf8(genericIcon);
    // A theme icon is named, not located; anything with a folder in it is broken.
    return icon.find('/') == std::string::npos ? source : qStringFromUtf8(genericIcon);
}

std::optional<QIcon> NotifyStore::appIcon(const std::string& bundleID) const {
    const QString source = appIconSource(qStringFromUtf8(bundleID));
    if (source.isEmpty())
        return std::nullopt;
    const QIcon generic = QIcon::fromTheme(qStringFromUtf8(genericIcon));
    if (source.startsWith(u'/')) {
        QIcon icon(source);
        return icon.availableSizes().isEmpty() ? generic : icon;
    }
    return QIcon::fromTheme(source, generic);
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

void NotifyStore::openFDASettings() {
    // Where the system has no such page (Linux has no Full Disk Access grant), the hint
    // would send the user looking for a list that does not exist.
    if (!services_.workspace.openSettingsPane(platform::SettingsLinks::fullDiskAccess)) {
        showToast(QStringLiteral("无法打开「完全磁盘访问」设置：本系统没有这项授权，请确认 "
                                 "Pelmora 能读取通知事件流所在的文件夹"),
                  true);
        return;
    }
    showToast(QStringLiteral("在列表中打开 Pelmora 后回到这里点击「重新检测」"), false);
}

// ---------------------------------------------------------------------------------------
// Export and copy

void NotifyStore::exportArchive(const QString& format) {
    if (auto f = exportFormat::fromRawValue(format.toStdString()))
        exportArchive(*f);
}

void NotifyStore::exportArchive(ExportFormat format) {
    const std::string extension(exportFormat::fileExtension(format));
    QPointer<NotifyStore> self(this);
    services_.savePanel.save(
        "pelmora-history." + extension,
        platform::FileType{exportFormat::fileTypeDescription(format), extension},
        [self, format](std::optional<std::string> path) {
            if (!self || !path || path->empty())
                return;
            self->finishExport(format, *path);
        });
}

void NotifyStore::finishExport(ExportFormat format, const std::string& path) {
    refresh(0); // the list as it is now, should the day have turned a moment ago
    const auto records = filteredRecords();
    const std::string text = exportFormat::render(format, records);
    // An export is made to be handed on: readable as the user's other new files are.
    if (int error =
            services_.files.writeFileAtomically(path, text, platform::FileSharing::Shared)) {
        showToast(QStringLiteral("导出失败: ") + QString::fromLocal8Bit(std::strerror(error)),
                  true);
        return;
    }
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    showToast(QStringLiteral("已导出 ") + QString::number(records.size()) +
                  QStringLiteral(" 条到 ") + qStringFromUtf8(name),
              false);
}

void NotifyStore::copy(const NotificationRecord& record) {
    services_.clipboard.setText(clipboardText(record));
    showToast(QStringLiteral("已复制事件信息"), false);
}

void NotifyStore::copyRecord(const QString& id) {
    if (const NotificationRecord* record = records_.find(id.toStdString()))
        copy(*record);
}

void NotifyStore::copyToClipboard(const QString& text, const QString& label) {
    services_.clipboard.setText(text.toStdString());
    showToast(label, false);
}

} // namespace pelmora
