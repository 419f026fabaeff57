// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RecordingState: whether the session's notification recorder runs, and what the views
// make of it. Without a recorder nothing new ever reaches the archive, so recording is
// offered where the user looks: the main area's first-run page (while no recorder runs
// and nothing was ever archived), the settings' switch, the status card and one line of
// the tray's panel. Turning it on or off does what `pelmora-recorder --enable` and
// `--disable` do, on a worker, since waiting for the recorder to reach the bus takes a
// moment.
//
// Which page the main area shows is decided here as well, and only once the first poll
// has ended: until then the area stays empty rather than showing a page that the poll
// may take back a moment later.

#include "pelmora-recorder/RecorderControl.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace pelmora {

class NotifyStore;

// What the recorder's switch calls; the real recorder by default, chosen in tests.
struct RecorderControls {
    std::function<bool()> isRunning;
    std::function<bool()> autostartEnabled;
    std::function<RecordingChange()> enable;
    std::function<RecordingChange()> disable;
    // The controls of the session's real recorder, started from the pelmora-recorder
    // installed beside this program (else the one on $PATH).
    static RecorderControls real();
};

class RecordingState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the store owns its recording state")
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool autostart READ autostart NOTIFY changed)
    // True while a start or stop is under way: the controls that start one are disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // "通知记录器正在运行" or "通知记录器未运行".
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // The settings' line under the switch: what on and off mean.
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)
    // The menu item that turns recording on or off.
    Q_PROPERTY(QString menuText READ menuText NOTIFY changed)
    // The tray panel's one line while no recorder runs; "" while one does.
    Q_PROPERTY(QString panelLine READ panelLine NOTIFY changed)
    // The user's autostart entry that turning recording on writes.
    Q_PROPERTY(QString autostartPath READ autostartPath CONSTANT)
    Q_PROPERTY(pelmora::RecordingState::Page page READ page NOTIFY pageChanged)
    // The status card: well (a pulsing green dot) only while the streams are read and a
    // recorder runs; its action starts the recorder when none runs, else the access action.
    Q_PROPERTY(bool cardHealthy READ cardHealthy NOTIFY cardChanged)
    Q_PROPERTY(QString cardActionText READ cardActionText NOTIFY cardChanged)
    Q_PROPERTY(QString cardActionSymbol READ cardActionSymbol NOTIFY cardChanged)
    Q_PROPERTY(bool cardActionShown READ cardActionShown NOTIFY cardChanged)

public:
    enum class Page {
        Waiting,  // the first poll has not ended: nothing is shown yet
        FirstRun, // no recorder runs and the archive is empty: "开始记录通知"
        Access,   // the streams cannot be read (the permission page)
        Timeline,
    };
    Q_ENUM(Page)

    RecordingState(NotifyStore& store, QObject* parent = nullptr);
    ~RecordingState() override;

    // Replaces the controls (the real recorder's until then) and reads them again.
    void setControls(RecorderControls controls);

    bool running() const { return running_; }
    bool autostart() const { return autostart_; }
    bool busy() const { return busy_; }
    QString statusText() const;
    QString detailText() const;
    QString panelLine() const;
    QString menuText() const;
    QString autostartPath() const;
    Page page() const { return page_; }
    bool cardHealthy() const;
    QString cardActionText() const;
    QString cardActionSymbol() const;
    bool cardActionShown() const;

    // Reads whether a recorder runs and the autostart entry (at every poll).
    void refresh();
    // The first-run page's button and the switch turned on: starts the recorder now and at
    // every login. The outcome is a toast; the store polls at once after a start.
    Q_INVOKABLE void start();
    // The switch turned off: stops it and removes the autostart entry.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void cardAction();
    // Waits for a start or stop under way (tests, and the store before it goes).
    void waitForChange();

signals:
    void changed();
    void pageChanged();
    void cardChanged();

private:
    void run(std::function<RecordingChange()> change);
    void decidePage();

    NotifyStore& store_;
    RecorderControls controls_;
    bool running_ = false;
    bool autostart_ = false;
    bool busy_ = false;
    Page page_ = Page::Waiting;
    QFutureWatcher<RecordingChange> watcher_;
};

} // namespace pelmora
