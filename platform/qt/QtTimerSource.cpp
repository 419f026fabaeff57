// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtTimerSource.h"

#include <QObject>
#include <QTimer>

#include <map>

namespace platform {

// Runs callbacks once after a delay on Qt timers, under ids that count up from 1. A timer stays in
// the map until it fires or is cancelled; both go through cancel, which ignores an id no longer
// there.
struct QtTimerSource::Impl {
    QObject context; // owns the timers, so destroying the source cancels them
    std::map<TimerId, QTimer*> timers;
    TimerId next = 1;
};

QtTimerSource::QtTimerSource() : d(std::make_unique<Impl>()) {}
QtTimerSource::~QtTimerSource() = default;

TimerSource::TimerId QtTimerSource::start(std::chrono::milliseconds delay,
                                          std::function<void()> fire) {
    const TimerId id = d->next++;
    auto* timer = new QTimer(&d->context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &d->context, [this, id, fire = std::move(fire)] {
        // Removed first, so a cancel of this id from within fire does nothing.
        cancel(id);
        fire();
    });
    d->timers.emplace(id, timer);
    timer->start(delay);
    return id;
}

void QtTimerSource::cancel(TimerId id) {
    const auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    it->second->stop();
    // Deferred, because cancel also runs inside this timer's own timeout signal.
    it->second->deleteLater();
    d->timers.erase(it);
}

} // namespace platform
