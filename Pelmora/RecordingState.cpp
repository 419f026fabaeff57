// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/RecordingState.h"

#include "Pelmora/NotifyStore.h"
#include "notification-core/DBAccessStatus.h"
#include "pelmora-recorder/RecorderLock.h"
#include "platform/UserFolders.h"

#include <QtConcurrent/QtConcurrentRun>

namespace pelmora {

// Keeps the recorder's state and derives from it, together with the store's poll results, the
// texts, the status card and the page the views show. State comes in on two paths: refresh() reads
// the controls, and the store's signals lead to decidePage(). Starting and stopping both go
// through run(), which hands the control to a worker; when it ends, the watcher's handler rereads
// the state instead of assuming that the request worked.
RecorderControls RecorderControls::real() {
    const auto enable = [] { return enableRecording(findRecorderProgram()); };
    return {recorderIsRunning, recorderAutostartEnabled, enable, disableRecording};
}

RecordingState::RecordingState(NotifyStore& store, QObject* parent)
    : QObject(parent), store_(store), controls_(RecorderControls::real()) {
    // The page depends on these three store values and on running_; refresh() covers the last.
    for (auto signal : {&NotifyStore::accessStatusChanged, &NotifyStore::recordCountChanged,
                        &NotifyStore::lastPolledAtChanged})
        connect(&store_, signal, this, &RecordingState::decidePage);
    connect(&store_, &NotifyStore::accessStatusChanged, this, &RecordingState::cardChanged);
    connect(&watcher_, &QFutureWatcher<RecordingChange>::finished, this, [this] {
        const RecordingChange outcome = watcher_.result();
        // Cleared before the signals, so that views reading busy() in response see the change as
        // ended.
        busy_ = false;
        refresh();
        // refresh() emits only when running or autostart differ. After a failed start neither may,
        // yet the views must learn that busy_ fell.
        emit changed();
        store_.showToast(QString::fromStdString(outcome.message), !outcome.ok);
        // What the new recorder writes shows at once, not at the next interval.
        if (running_)
            store_.pollOnce();
    });
}

RecordingState::~RecordingState() {
    // A job from QtConcurrent::run cannot be cancelled, so destruction blocks until it ends.
    waitForChange();
}

void RecordingState::setControls(RecorderControls controls) {
    controls_ = std::move(controls);
    refresh();
}

void RecordingState::waitForChange() {
    // Waits for the worker only. The finished handler is delivered by the event loop, so busy_ can
    // still be true on return.
    watcher_.waitForFinished();
}

void RecordingState::refresh() {
    if (!controls_.isRunning)
        return;
    const bool running = controls_.isRunning();
    const bool autostart = controls_.autostartEnabled();
    if (running == running_ && autostart == autostart_)
        return;
    // Both values are stored before any signal, since slots read them back through the getters.
    running_ = running;
    autostart_ = autostart;
    emit changed();
    emit cardChanged();
    decidePage();
}

void RecordingState::decidePage() {
    // The order of the checks matters: after a poll, with no recorder, 0 records and access not
    // granted, FirstRun wins; with 3 records the same state gives Access.
    Page page = Page::Timeline;
    if (!store_.lastPolledAt())
        page = Page::Waiting;
    else if (!running_ && store_.recordCount() == 0)
        page = Page::FirstRun;
    else if (store_.accessStatus() != DBAccessStatus::granted)
        page = Page::Access;
    if (page != page_) {
        page_ = page;
        emit pageChanged();
    }
}

QString RecordingState::statusText() const {
    return running_ ? QStringLiteral("通知记录器正在运行") : QStringLiteral("通知记录器未运行");
}

QString RecordingState::detailText() const {
    if (running_)
        return autostart_ ? QStringLiteral("登录时自动开始记录；关闭后停止记录")
                          : QStringLiteral("本次登录正在记录；打开开关后登录时也自动记录");
    return QStringLiteral("没有记录器运行时，新通知不会进入归档");
}

QString RecordingState::panelLine() const {
    return running_ ? QString() : QStringLiteral("通知记录器未运行，新的通知不会被记录");
}

QString RecordingState::menuText() const {
    return running_ ? QStringLiteral("停止记录通知") : QStringLiteral("开始记录通知");
}

QString RecordingState::autostartPath() const {
    // As the user knows it: "~/.config/autostart/…".
    const std::string path = recorderAutostartPath();
    // The trailing slash keeps a home of /home/a from matching a path under /home/ab.
    const std::string home = platform::homeFolder() + "/";
    if (path.starts_with(home))
        return QStringLiteral("~/") + QString::fromStdString(path.substr(home.size()));
    return QString::fromStdString(path);
}

bool RecordingState::cardHealthy() const {
    return running_ && store_.accessStatus() == DBAccessStatus::granted;
}

bool RecordingState::cardActionShown() const {
    return !cardHealthy();
}

QString RecordingState::cardActionText() const {
    return running_ ? store_.access()->primaryActionText() : QStringLiteral("开始记录通知");
}

QString RecordingState::cardActionSymbol() const {
    return running_ ? store_.access()->primaryActionSymbol() : QStringLiteral("play");
}

void RecordingState::cardAction() {
    if (running_)
        store_.access()->primaryAction();
    else
        start();
}

void RecordingState::start() {
    run(controls_.enable);
}

void RecordingState::stop() {
    run(controls_.disable);
}

void RecordingState::setEnabled(bool on) {
    // The switch shows "on" while a recorder runs and it starts at login; either missing
    // is repaired by turning it on.
    if (on)
        start();
    else
        stop();
}

void RecordingState::run(std::function<RecordingChange()> change) {
    // watcher_ follows one future at a time, so a request made during a change is dropped, not
    // queued. An empty function is ignored too.
    if (busy_ || !change)
        return;
    busy_ = true;
    emit changed();
    watcher_.setFuture(QtConcurrent::run(std::move(change)));
}

} // namespace pelmora
