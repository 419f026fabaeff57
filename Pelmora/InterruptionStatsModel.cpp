// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/InterruptionStatsModel.h"

#include "notification-core/InterruptionStats.h"

#include <QtConcurrent>

namespace pelmora {

namespace {

// Turns the archive's records into rows per application and a table of counts by weekday and hour.
// refresh() takes the snapshot and the time on the calling thread, a pool thread computes from
// them, and the watcher's finished signal leads to apply(), which rebuilds the lists and announces
// them once. active_ decides whether archive changes start a run, and again_ folds requests made
// during a run into one follow-up.
const char* const dayNames[7] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};

} // namespace

InterruptionStatsModel::InterruptionStatsModel(NotifyStore& store, const platform::Locale& locale,
                                               const platform::Clock& clock, QObject* parent)
    : QObject(parent), store_(store), locale_(locale), clock_(clock) {
    // Connected before a future is set, so no completion is missed; the handler runs on the
    // model's thread, not the worker's.
    connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
        if (const auto stats = watcher_.result())
            apply(*stats);
        emit busyChanged();
        // The flag is cleared before the next run starts, so a request arriving during that run
        // can set it afresh.
        if (std::exchange(again_, false))
            refresh();
    });
    connect(&store_, &NotifyStore::recordsChanged, this, [this] {
        // Changes that come while inactive are skipped; setActive(true) makes up for them with a
        // full refresh.
        if (active_)
            refresh();
    });
}

InterruptionStatsModel::~InterruptionStatsModel() {
    // The worker holds a reference to the locale, which is only promised to outlive this object,
    // so the run must end before destruction goes on.
    watcher_.waitForFinished();
}

void InterruptionStatsModel::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    emit activeChanged();
    if (active_)
        refresh();
}

void InterruptionStatsModel::refresh() {
    if (watcher_.isRunning()) {
        again_ = true;
        return;
    }
    // The records are shared and immutable: the snapshot is a list of references.
    const ArchiveRecords& records = store_.records();
    std::vector<RecordRef> snapshot;
    snapshot.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        snapshot.push_back(records.ref(i));
    const Timestamp now = clock_.now();
    // A local reference lets the lambda capture the locale without capturing `this`; the clock was
    // read above, so the worker does not touch it.
    const platform::Locale& locale = locale_;
    watcher_.setFuture(QtConcurrent::run([snapshot = std::move(snapshot), now, &locale] {
        return std::make_shared<const InterruptionStats>(interruptionStats(snapshot, now, locale));
    }));
    emit busyChanged();
}

void InterruptionStatsModel::waitForFinished() {
    // Blocking stops the event loop, so the finished event is delivered by hand. Its handler may
    // start a follow-up run, hence the loop until neither a run nor a request is left.
    while (watcher_.isRunning() || again_) {
        watcher_.waitForFinished();
        QCoreApplication::sendPostedEvents(&watcher_);
        QCoreApplication::processEvents();
    }
}

void InterruptionStatsModel::apply(const InterruptionStats& stats) {
    // Shares are fractions: 0.25 reaches the locale as 25.
    const auto percent = [&](double share) {
        return QString::fromStdString(locale_.percent(share * 100));
    };
    apps_.clear();
    neverViewed_.clear();
    for (const auto& app : stats.apps) {
        const QString name =
            QString::fromStdString(app.appName.empty() ? app.bundleID : app.appName);
        QVariantList daily;
        std::int64_t dailyMax = 0;
        for (const auto count : app.daily) {
            daily << qint64(count);
            dailyMax = std::max(dailyMax, count);
        }
        const bool never = std::find(stats.neverViewed.begin(), stats.neverViewed.end(),
                                     app.bundleID) != stats.neverViewed.end();
        if (never)
            neverViewed_ << name;
        QVariantMap row;
        row[QStringLiteral("bundleID")] = QString::fromStdString(app.bundleID);
        row[QStringLiteral("name")] = name;
        row[QStringLiteral("week")] = qint64(app.week.deliveries);
        row[QStringLiteral("month")] = qint64(app.month.deliveries);
        row[QStringLiteral("actedWeek")] = percent(app.week.actedShare());
        row[QStringLiteral("actedMonth")] = percent(app.month.actedShare());
        row[QStringLiteral("dismissedWeek")] = percent(app.week.dismissedShare());
        row[QStringLiteral("dismissedMonth")] = percent(app.month.dismissedShare());
        row[QStringLiteral("busiestHour")] = app.busiestHour;
        row[QStringLiteral("daily")] = daily;
        row[QStringLiteral("dailyMax")] = qint64(dailyMax);
        row[QStringLiteral("neverViewed")] = never;
        QStringList days;
        for (std::size_t d = 0; d < app.daily.size(); ++d)
            days << QString::number(app.daily[d]);
        // Each arg() fills the lowest-numbered markers left, so the calls must keep this order:
        // the name takes %1, the week's deliveries %2, the next pair %3 and %4, and the joined
        // days %9.
        row[QStringLiteral("description")] =
            QStringLiteral("%1：7 天 %2 条，点按或操作 %3，关闭 %4；30 天 %5 条，点按或操作 %6，"
                           "关闭 %7；最忙 %8 时；近 30 天每天：%9")
                .arg(name)
                .arg(app.week.deliveries)
                .arg(percent(app.week.actedShare()), percent(app.week.dismissedShare()))
                .arg(app.month.deliveries)
                .arg(percent(app.month.actedShare()), percent(app.month.dismissedShare()))
                .arg(app.busiestHour)
                .arg(days.join(QStringLiteral("、")));
        apps_ << row;
    }
    heat_.clear();
    // One maximum over all 7 × 24 cells, whereas dailyMax is kept per application.
    heatMax_ = 0;
    for (int day = 0; day < 7; ++day) {
        QVariantList counts;
        QStringList spoken;
        for (int hour = 0; hour < 24; ++hour) {
            const auto count = stats.heat[day][hour];
            counts << qint64(count);
            heatMax_ = std::max<int>(heatMax_, int(count));
            spoken << QStringLiteral("%1 时 %2 条").arg(hour).arg(count);
        }
        QVariantMap row;
        row[QStringLiteral("day")] = QString::fromUtf8(dayNames[day]);
        row[QStringLiteral("counts")] = counts;
        row[QStringLiteral("description")] = QString::fromUtf8(dayNames[day]) +
                                             QStringLiteral("：") +
                                             spoken.join(QStringLiteral("，"));
        heat_ << row;
    }
    emit changed();
}

} // namespace pelmora
