// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// InterruptionStatsModel: the figures of the 统计 view (how each application interrupts),
// computed from a snapshot of the archive on a worker thread and handed to the view as
// plain values with their texts, each figure also in a sentence for screen readers.
//
// The view sets `active` while it is shown: the figures follow the archive then, and
// cost nothing otherwise. A refresh asked for while one runs runs once after it.

#include "Pelmora/NotifyStore.h"
#include "platform/Clock.h"
#include "platform/Locale.h"

#include <QFutureWatcher>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace pelmora {

struct InterruptionStats;

class InterruptionStatsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application delegate creates its one InterruptionStatsModel")
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // One map per application, most deliveries in 30 days first: bundleID, name, week,
    // month (deliveries), actedWeek, actedMonth, dismissedWeek, dismissedMonth (percent
    // texts), busiestHour, daily (30 counts, oldest first), dailyMax, neverViewed,
    // description.
    Q_PROPERTY(QVariantList apps READ apps NOTIFY changed)
    // Seven maps, Monday first: day ("周一"), counts (24), description.
    Q_PROPERTY(QVariantList heat READ heat NOTIFY changed)
    Q_PROPERTY(int heatMax READ heatMax NOTIFY changed)
    // The names of the applications never looked at, in the order of `apps`.
    Q_PROPERTY(QStringList neverViewed READ neverViewed NOTIFY changed)

public:
    // The references must outlive this object.
    InterruptionStatsModel(NotifyStore& store, const platform::Locale& locale,
                           const platform::Clock& clock, QObject* parent = nullptr);
    ~InterruptionStatsModel() override;

    bool active() const { return active_; }
    void setActive(bool active);
    bool busy() const { return watcher_.isRunning(); }
    QVariantList apps() const { return apps_; }
    QVariantList heat() const { return heat_; }
    int heatMax() const { return heatMax_; }
    QStringList neverViewed() const { return neverViewed_; }

    Q_INVOKABLE void refresh();
    // Blocks until the running computation has been applied (tests).
    void waitForFinished();

signals:
    void activeChanged();
    void busyChanged();
    void changed();

private:
    void apply(const InterruptionStats& stats);

    NotifyStore& store_;
    const platform::Locale& locale_;
    const platform::Clock& clock_;
    bool active_ = false;
    bool again_ = false;
    QFutureWatcher<std::shared_ptr<const InterruptionStats>> watcher_;
    QVariantList apps_, heat_;
    int heatMax_ = 0;
    QStringList neverViewed_;
};

} // namespace pelmora
