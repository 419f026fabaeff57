// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A world for NotifyStore tests: manual time, scripted event streams, the fakes of the
// desktop services and a counting view of the real file system, all in a temporary folder.

#include "Pelmora/NotifyStore.h"
#include "platform/FileIo.h"
#include "platform/linux/LinuxFileAccess.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/qt/QtSettingsStorage.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"
#include "testsupport/fakes/FakeClipboard.h"
#include "testsupport/fakes/FakeDesktopEntries.h"
#include "testsupport/fakes/FakeSavePanel.h"
#include "testsupport/fakes/FakeWorkspace.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace storeworld {

using namespace std::chrono;
using pelmora::NotificationRecord;
using pelmora::Timestamp;

// A local time in Shanghai, the test process's time zone (UTC+8).
inline Timestamp local(int y, unsigned m, unsigned d, int h = 12, int min = 0, int s = 0) {
    return Timestamp(sys_days(year(y) / month(m) / day(d))) + hours(h - 8) + minutes(min) +
           seconds(s);
}

inline NotificationRecord event(const std::string& id, const std::string& bundleID, Timestamp at,
                                const std::string& uuid = "", bool interaction = false) {
    return NotificationRecord(id, 0, bundleID, "", uuid, bundleID,
                              interaction ? NotificationRecord::Kind::interacted(1)
                                          : NotificationRecord::Kind::delivered(),
                              at, at);
}

class FakeEvents final : public pelmora::EventSource {
public:
    pelmora::StreamEvents streams;
    std::optional<int> failure; // an error code to fail with
    pelmora::DBAccessStatus probe = pelmora::DBAccessStatus::notFound;
    std::function<void()> during;       // runs inside each read
    std::vector<long long> startedAtMs; // monotonic, per read
    testsupport::ManualTime* time = nullptr;

    pelmora::FetchResult fetchAllEvents() override {
        if (time)
            startedAtMs.push_back(
                duration_cast<milliseconds>(time->monotonicNow().time_since_epoch()).count());
        if (during)
            during();
        if (failure)
            return pelmora::StreamReadError{*failure};
        auto copy = streams;
        if (time)
            for (auto& e : copy.events)
                e.firstSeenAt = time->now();
        return copy;
    }
    pelmora::DBAccessStatus probeAccess() override { return probe; }
};

// The real file system, counting the writes of one path.
class CountingFiles final : public platform::FileAccess {
public:
    platform::LinuxFileAccess real;
    std::string watched;
    mutable std::vector<long long> writesAtMs;
    testsupport::ManualTime* time = nullptr;
    // Errors to give instead of reading the watched path, or of moving it elsewhere.
    std::optional<int> readFailure;
    std::optional<int> renameFailure;
    // Runs before each write of the watched path, on the writing thread.
    std::function<void()> duringWrite;

    platform::FolderListing listFolder(const std::string& p) const override {
        return real.listFolder(p);
    }
    bool exists(const std::string& p) const override { return real.exists(p); }
    platform::FileContents readFile(const std::string& p, std::size_t limit) const override {
        if (p == watched && readFailure)
            return platform::FileContents{*readFailure, {}};
        return real.readFile(p, limit);
    }
    int createFolders(const std::string& p) const override { return real.createFolders(p); }
    int writeFileAtomically(
        const std::string& p, std::string_view bytes,
        platform::FileSharing sharing = platform::FileSharing::Private) const override {
        if (p == watched && duringWrite)
            duringWrite();
        if (p == watched && time)
            writesAtMs.push_back(
                duration_cast<milliseconds>(time->monotonicNow().time_since_epoch()).count());
        return real.writeFileAtomically(p, bytes, sharing);
    }
    int rename(const std::string& a, const std::string& b) const override {
        if (a == watched && renameFailure)
            return *renameFailure;
        return real.rename(a, b);
    }
    int removeFile(const std::string& p) const override { return real.removeFile(p); }
};

inline std::string uniqueApplicationName() {
    static std::atomic<int> n{0};
    return "PelmoraTest-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

struct World {
    testsupport::TempDir dir{"store-world"};
    testsupport::ManualTime time{local(2023, 11, 15, 10)};
    platform::LinuxLocale locale{"zh_CN"};
    testsupport::FakeDesktopEntries entries;
    testsupport::FakeWorkspace workspace;
    testsupport::FakeSavePanel savePanel;
    testsupport::FakeClipboard clipboard;
    // Preferences of their own for every world, even when tests share a process.
    platform::QtSettingsStorage preferences{"Pelmora", uniqueApplicationName()};
    CountingFiles files;
    FakeEvents events;
    std::string archivePath = dir.str() + "/Pelmora/history.json";
    bool readOnWorker = false;
    bool saveOnWorker = false;
    bool readOnly = false;

    World() {
        files.watched = archivePath;
        files.time = &time;
        events.time = &time;
    }

    pelmora::StoreServices services() {
        return pelmora::StoreServices{time,        time,         locale,       entries, workspace,
                                      savePanel,   clipboard,    preferences,  files,   events,
                                      archivePath, readOnWorker, saveOnWorker, readOnly};
    }
    std::unique_ptr<pelmora::NotifyStore> makeStore(bool startPolling = false) {
        auto store = std::make_unique<pelmora::NotifyStore>(services(), startPolling);
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            store->filteredRecordsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            store->appStatsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            store->recentRecordsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        return store;
    }
    // The archive as a later start reads it, past the counting view.
    pelmora::HistoryFile savedArchive() const {
        const platform::LinuxFileAccess plainFiles;
        const platform::SystemClock clock;
        return pelmora::HistoryStore::load(archivePath, plainFiles, clock);
    }
    long long nowMs() const {
        return duration_cast<milliseconds>(time.monotonicNow().time_since_epoch()).count();
    }

    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// Counts what a model announced.
struct ModelLog {
    // The connections end with the log: a log on the stack must not be counted into by
    // its predecessors at the same address.
    QObject context;
    int inserted = 0, removed = 0, changed = 0, resets = 0, layouts = 0;
    explicit ModelLog(QAbstractItemModel* model) {
        QObject::connect(
            model, &QAbstractItemModel::rowsInserted, &context,
            [this](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        QObject::connect(
            model, &QAbstractItemModel::rowsRemoved, &context,
            [this](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &context,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             changed += b.row() - a.row() + 1;
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, &context, [this] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &context,
                         [this] { ++layouts; });
    }
};

// What a view that trusts the model's signals shows: rows copied when inserted and
// refreshed only when the model says they changed.
class ModelMirror {
public:
    explicit ModelMirror(QAbstractItemModel* model) : model_(model) {
        rows_ = fetch(0, model->rowCount() - 1);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &context_,
                         [this](const QModelIndex&, int first, int last) {
                             auto fresh = fetch(first, last);
                             rows_.insert(rows_.begin() + first, fresh.begin(), fresh.end());
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context_,
                         [this](const QModelIndex&, int first, int last) {
                             rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
                         });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &context_,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             auto fresh = fetch(a.row(), b.row());
                             std::copy(fresh.begin(), fresh.end(), rows_.begin() + a.row());
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, &context_,
                         [this] { rows_ = fetch(0, model_->rowCount() - 1); });
    }
    // Whether the copy still shows what the model holds.
    bool current() const { return rows_ == fetch(0, model_->rowCount() - 1); }

private:
    std::vector<std::vector<QVariant>> fetch(int first, int last) const {
        std::vector<std::vector<QVariant>> out;
        const auto roles = model_->roleNames().keys();
        for (int i = first; i <= last; ++i) {
            std::vector<QVariant> row;
            for (int role : roles)
                row.push_back(model_->data(model_->index(i, 0), role));
            out.push_back(std::move(row));
        }
        return out;
    }
    QAbstractItemModel* model_;
    QObject context_; // ends the connections with the mirror
    std::vector<std::vector<QVariant>> rows_;
};

// The whole file at `path`; none when it cannot be read.
inline std::optional<std::string> fileContents(const std::string& path) {
    auto bytes = platform::readWholeFile(AT_FDCWD, path.c_str(), std::size_t(64) << 20);
    if (!bytes.ok())
        return std::nullopt;
    return std::move(bytes).value();
}

inline std::vector<std::string> column(const QAbstractItemModel* model, int role) {
    std::vector<std::string> out;
    for (int i = 0; i < model->rowCount(); ++i)
        out.push_back(model->data(model->index(i, 0), role).toString().toStdString());
    return out;
}

} // namespace storeworld
