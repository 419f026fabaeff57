// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// QuietController: the desktop's do-not-disturb switch for the tray menu, the tray's
// panel and the main window. It ends Pelmora's timed period on time: at its start it ends
// one that expired while Pelmora was not running, and while it runs it looks at the
// switch and the period every minute and at the period's end (a timer set for the end
// alone would come late after a suspend, which stops the clock that timers run on).
//
// The switch is read at start, after each change and at each look; every change reads
// the switch back (QuietPeriods). The switch's calls are short D-Bus calls on the GUI
// thread.

#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/QuietSwitch.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

struct IndexedRecord;

class QuietController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application delegate creates its one QuietController")
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool quiet READ quiet NOTIFY changed)
    // "勿扰：开（GNOME），14:30 结束", "勿扰：关（GNOME）"; empty when not available.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    // The tray's and the menu's item: "勿扰 1 小时", or "结束勿扰" while quiet.
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)
    // The last change's failure, empty after a success.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // Once a quiet period Pelmora saw begin has ended: what arrived during it, from the
    // archive ("勿扰期间收到 12 条：Mail 5、Chat 7"); empty otherwise, and on Plasma, which
    // shows its own.
    Q_PROPERTY(QString missedSummary READ missedSummary NOTIFY changed)

public:
    // `quietSwitch` may be null (a desktop without one). The references must outlive
    // this object.
    QuietController(std::shared_ptr<platform::QuietSwitch> quietSwitch,
                    const platform::FileAccess& files, platform::Clock& clock,
                    platform::TimerSource& timers, std::string applicationData,
                    QObject* parent = nullptr);
    ~QuietController() override;

    bool available() const;
    bool quiet() const;
    QString summary() const;
    QString actionText() const;
    QString message() const { return message_; }
    QString missedSummary() const { return missedSummary_; }

    // Where the records of a quiet period come from (the store's archive).
    using RecordSource = std::function<std::vector<std::shared_ptr<const IndexedRecord>>()>;
    void setRecordSource(RecordSource source) { records_ = std::move(source); }

    // Quiet on for `minutes` (0: without an end).
    Q_INVOKABLE void turnOn(int minutes);
    Q_INVOKABLE void turnOff();
    // The item of the tray and the menu: one hour of quiet, or its end.
    Q_INVOKABLE void toggle();
    // Ends an expired period, reads the switch again and plans the next look.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    // The rules and the state read last (moc cannot read the core's headers).
    struct State;
    void failedWith(std::optional<std::string> error);
    void schedule();
    // After each reading: notes when quiet began, and what it kept back once it ends.
    void observe(bool wasQuiet);

    std::shared_ptr<platform::QuietSwitch> switch_;
    platform::Clock& clock_;
    platform::TimerSource& timers_;
    std::unique_ptr<State> d;
    QString message_;
    QString missedSummary_;
    std::optional<std::chrono::system_clock::time_point> quietSince_;
    RecordSource records_;
    platform::TimerSource::TimerId timer_ = 0;
};

} // namespace pelmora
