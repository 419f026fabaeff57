// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/QuietController.h"

#include "notification-core/InterruptionStats.h"
#include "notification-core/QuietPeriod.h"

#include <QDateTime>

#include <algorithm>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// The longest wait between two looks at the period's end.
constexpr auto lookEvery = 60s;

// Gives the date only when the end is not today: at 23:30, an hour of quiet ends at 00:30 the next
// day, and the time alone would mislead.
QString endText(std::int64_t until) {
    const QDateTime end = QDateTime::fromSecsSinceEpoch(until);
    const bool today = end.date() == QDate::currentDate();
    return end.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("M月d日 HH:mm"));
}

} // namespace

// `status` is the last reading. The getters answer from it without calling the switch, so it must
// be replaced after each change or look, before changed() is emitted.
struct QuietController::State {
    QuietPeriods periods;
    QuietStatus status;
};

// `d` takes the raw pointer from `switch_`, so `switch_` must stay declared before `d` in the
// class: it is then built first and destroyed last.
QuietController::QuietController(std::shared_ptr<platform::QuietSwitch> quietSwitch,
                                 const platform::FileAccess& files, platform::Clock& clock,
                                 platform::TimerSource& timers, std::string applicationData,
                                 QObject* parent)
    : QObject(parent), switch_(std::move(quietSwitch)), clock_(clock), timers_(timers),
      d(new State{QuietPeriods(switch_.get(), files, clock, std::move(applicationData),
                               /*callerStays=*/true),
                  {}}) {
    // Takes the first reading and starts the chain of timers. Quiet that is already on counts as
    // beginning now, because the empty status before it reads as not quiet.
    refresh();
}

// The timer's callback captures `this`, so a pending one must not outlive the object.
QuietController::~QuietController() {
    if (timer_ != 0)
        timers_.cancel(timer_);
}

bool QuietController::available() const {
    return d->status.available;
}

// False for an unreadable switch as well as for one that is off; summary() tells the two apart.
bool QuietController::quiet() const {
    return d->status.quiet == true;
}

QString QuietController::summary() const {
    const QuietStatus& status_ = d->status;
    if (!status_.available)
        return {};
    const QString desktop = QString::fromStdString(status_.desktop);
    if (!status_.quiet)
        return QStringLiteral("勿扰：无法读取（%1）").arg(desktop);
    if (!*status_.quiet)
        return QStringLiteral("勿扰：关（%1）").arg(desktop);
    if (status_.period)
        return QStringLiteral("勿扰：开（%1），%2 结束")
            .arg(desktop, endText(status_.period->until));
    return QStringLiteral("勿扰：开（%1）").arg(desktop);
}

QString QuietController::actionText() const {
    return quiet() ? QStringLiteral("结束勿扰") : QStringLiteral("勿扰 1 小时");
}

// Zero and negative values both mean no end; 60 becomes a period of 3600 seconds.
void QuietController::turnOn(int minutes) {
    const auto result = d->periods.turnOn(
        minutes > 0 ? std::optional<std::chrono::seconds>(std::chrono::minutes(minutes))
                    : std::nullopt);
    failedWith(result ? std::nullopt : std::optional(description(result.error())));
}

void QuietController::turnOff() {
    const auto result = d->periods.turnOff();
    failedWith(result ? std::nullopt : std::optional(description(result.error())));
}

// Decides by the last reading, so an unreadable switch leads to an attempt to turn quiet on.
void QuietController::toggle() {
    if (quiet())
        turnOff();
    else
        turnOn(60);
}

// Called after successes too, where the empty error clears the old message. `wasQuiet` must be
// taken before the status is replaced, or observe() would see no transition.
void QuietController::failedWith(std::optional<std::string> error) {
    message_ = error ? QString::fromStdString(*error) : QString();
    const bool wasQuiet = quiet();
    d->status = d->periods.status();
    observe(wasQuiet);
    schedule();
    emit changed();
}

// Emits changed() only when something shown differs, so the look every minute does not make the
// views read everything again. A message from an earlier change stays.
void QuietController::refresh() {
    (void)d->periods.endIfExpired();
    const QuietStatus before = d->status;
    d->status = d->periods.status();
    const QString missedBefore = missedSummary_;
    observe(before.quiet == true);
    schedule();
    const QuietStatus& now = d->status;
    if (now.available != before.available || now.quiet != before.quiet ||
        now.period != before.period || now.desktop != before.desktop ||
        missedSummary_ != missedBefore)
        emit changed();
}

// Acts only when quiet begins or ends between two readings. The start is kept in `quietSince_` and
// used up at the end, so one span is summed up once.
void QuietController::observe(bool wasQuiet) {
    if (quiet() && !wasQuiet) {
        quietSince_ = clock_.now();
        missedSummary_.clear();
        return;
    }
    if (quiet() || !wasQuiet || !quietSince_)
        return;
    // Cleared before the returns below, so a span that gets no summary leaves no old start behind.
    const auto since = *std::exchange(quietSince_, std::nullopt);
    if (!records_ || d->status.desktop == "KDE Plasma")
        return;
    const auto missed = missedBetween(records_(), since, clock_.now());
    // The total covers every app, but only the first three are named: counts of 5, 4, 2 and 1 give
    // 12 in all, three names and the "等" that marks the rest.
    std::int64_t total = 0;
    QStringList parts;
    for (const auto& app : missed) {
        total += app.count;
        if (parts.size() < 3)
            parts << QStringLiteral("%1 %2")
                         .arg(QString::fromStdString(app.appName.empty() ? app.bundleID
                                                                         : app.appName))
                         .arg(app.count);
    }
    if (missed.size() > 3)
        parts << QStringLiteral("等");
    missedSummary_ = total == 0 ? QStringLiteral("勿扰期间没有收到通知")
                                : QStringLiteral("勿扰期间收到 %1 条：%2")
                                      .arg(total)
                                      .arg(parts.join(QStringLiteral("、")));
}

// Both refresh() and failedWith() end up here, so the pending timer is cancelled first; otherwise
// each change would add another chain of looks.
void QuietController::schedule() {
    if (timer_ != 0)
        timers_.cancel(std::exchange(timer_, 0));
    // A look every minute also follows changes made elsewhere (the desktop's own
    // settings, "pelmora --quiet"); a period's end brings the next look forward.
    std::chrono::milliseconds wait = lookEvery;
    if (const auto period = d->periods.period()) {
        // The current time is cut to whole seconds, so the wait is never shorter than what is
        // left: at 100.9 with an end at 105 it is 5 seconds, not 4.1. With 25 seconds left the
        // look comes after 25, with 40 minutes left after 60 seconds.
        const auto left =
            std::chrono::seconds(period->until) -
            std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch());
        // An end that has passed but could not be carried out (the switch failed, or it
        // belongs to another desktop) is tried again at the next look, not at once.
        if (left > 0s)
            wait = std::min<std::chrono::milliseconds>(left, lookEvery);
    }
    // The id is reset before refresh(), whose schedule() would otherwise cancel a timer that has
    // already fired. That call also starts the next one.
    timer_ = timers_.start(wait, [this] {
        timer_ = 0;
        refresh();
    });
}

} // namespace pelmora
