// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vantrel/ProcessView.h"

#include "ProcessCore/ApplicationMap.h"
#include "platform/qt/QtReveal.h"
#include "platform/qt/QtUtf8.h"

#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <unordered_map>

namespace vantrel {

using platform::qStringFromUtf8;
using processcore::ProcessIdentity;
using processcore::ProcessRow;

// services_ is filled first, and the members after it read from it rather than from the parameter,
// which has been moved from by then. endProcedure_ gets refresh() as a callback, so it can ask for
// a new sample of its own accord; it reports back through syncEndProcedure().
ProcessView::ProcessView(ProcessViewServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), model_(services_.locale, services_.homePath),
      endProcedure_(processcore::EndProcedure::Dependencies{
          services_.processes, services_.applications, services_.timers.get(),
          [this](std::function<void()> done) { refresh(std::move(done)); }}) {
    // One sample at a time, on a thread of its own.
    pool_.setMaxThreadCount(1);
    // The watcher signals on the thread it lives in, so sampled() and all it touches stay off the
    // pool's thread.
    connect(&watcher_, &QFutureWatcherBase::finished, this, &ProcessView::sampled);
    endProcedure_.setOnChange([this] { syncEndProcedure(); });
}

ProcessView::~ProcessView() {
    // The timer callbacks hold a bare this, so none may fire once the view is gone. An id of 0
    // means no timer is pending.
    if (loopTimer_ != 0)
        services_.timers->cancel(loopTimer_);
    if (holdTimer_ != 0)
        services_.timers->cancel(holdTimer_);
    // A sample still running finishes on the pool, which waits for it; nobody applies it.
    disconnect(&watcher_, nullptr, this, nullptr);
}

// ---- sampling

void ProcessView::start() {
    if (looping_)
        return;
    // A second start() returns above, so there is one chain of ticks: loopTick() refreshes, and
    // the end of that refresh schedules the next tick.
    looping_ = true;
    loopTick();
}

void ProcessView::loopTick() {
    // The timer that led here has fired, so its id is forgotten and setPaused() won't cancel a
    // spent one.
    loopTimer_ = 0;
    if (!looping_ || paused_)
        return;
    // The callback acts only for the generation it was made in. Say a sample starts at generation
    // 0, then the user pauses and resumes: the generation is 2 and a new tick is already
    // scheduled. When the old sample ends, 0 no longer matches, so it schedules nothing; without
    // the check two loops would run side by side.
    const std::uint64_t generation = loopGeneration_;
    const bool started = refresh([this, generation] {
        if (generation == loopGeneration_ && looping_ && !paused_)
            scheduleLoop();
    });
    // Set after refresh(), which clears the flag for every sample it starts. It stays true only
    // for a sample that nobody but the loop waits for, the one kind sampled() may leave unshown.
    refreshFromLoop_ = started && afterRefresh_.size() == 1;
}

void ProcessView::scheduleLoop() {
    loopTimer_ = services_.timers->start(interval, [this] { loopTick(); });
}

bool ProcessView::refresh(std::function<void()> done) {
    // While a sample runs no second one is started. The caller's callback runs at once, before the
    // running sample is applied, and false tells the caller that nothing was started for it.
    if (updating_) {
        if (done)
            done();
        return false;
    }
    if (done)
        afterRefresh_.push_back(std::move(done));
    refreshFromLoop_ = false;
    setUpdating(true);
    // The work takes its own copies of the sampler, the application source and the locale and uses
    // no field of the view, since it runs on the pool's thread while the view goes on changing.
    // prepare() runs there too, which keeps its cost off the view's thread.
    watcher_.setFuture(
        QtConcurrent::run(&pool_, [sample = services_.sample, applications = services_.applications,
                                   locale = services_.locale] {
            processcore::ApplicationMap map;
            if (applications)
                map = processcore::applicationMap(applications->runningApplications());
            return prepare(sample(map), *locale);
        }));
    return true;
}

void ProcessView::sampled() {
    QFuture<PreparedSample> future = watcher_.future();
    // The first sample is applied even off screen, because without sample_ there would be nothing
    // to show. After that, a later unshown sample replaces the waiting one, so at most one is
    // kept.
    if (!visibleOnScreen_ && refreshFromLoop_ && afterRefresh_.size() == 1 && sample_) {
        // Nothing of it would be drawn: only the trend takes its point now.
        unshown_ = future.takeResult();
        if (const auto cpu = unshown_->snapshot.systemCPU)
            addTrendPoint(unshown_->snapshot.timestamp, *cpu);
    } else {
        // A waiting older sample is dropped here; otherwise setVisibleOnScreen() would later put
        // it over the newer one.
        unshown_.reset();
        apply(future.takeResult());
    }
    refreshFromLoop_ = false;
    // Updating ends before the callbacks run, so a callback that calls refresh() gets a new sample
    // instead of being turned away. The list is swapped out first because such a call appends to
    // afterRefresh_ while this loop walks the callbacks.
    setUpdating(false);
    std::vector<std::function<void()>> done;
    done.swap(afterRefresh_);
    for (const auto& callback : done)
        callback();
}

void ProcessView::apply(PreparedSample prepared) {
    // What QML reads is captured before anything moves, while sample_, the model and selectedRow_
    // still belong together. announce() at the end compares against it and emits only for what
    // differs.
    const Shown before = shown();
    sample_ = std::make_shared<const PreparedSample>(std::move(prepared));
    const auto& rows = sample_->snapshot.rows;
    const auto& apps = sample_->applicationRows;
    // Dereferences selection_, so it may be called only behind the check that there is a
    // selection.
    const auto chosen = [&](const ProcessRow& row) { return row.id == *selection_; };

    // A process that left the snapshot never comes back (a new one has a new identity).
    if (selection_ && std::none_of(rows.begin(), rows.end(), chosen) &&
        std::none_of(apps.begin(), apps.end(), chosen))
        selection_.reset();

    // Icons reach the model before the new rows do, so rows that relist() inserts find theirs on
    // the first read.
    updateIcons();
    counts_ = counts(sample_->snapshot);
    if (const auto cpu = sample_->snapshot.systemCPU)
        addTrendPoint(sample_->snapshot.timestamp, *cpu);
    // The flag may come from an earlier sample that was never shown. A waiting snapshot adds no
    // point of its own when applied, yet the trend must still be announced then.
    if (trendUnshown_) {
        trendUnshown_ = false;
        emit trendChanged();
    }
    relist(held_);
    emit sampleChanged();
    announce(before);
}

void ProcessView::addTrendPoint(std::chrono::system_clock::time_point at, double cpu) {
    // A snapshot shown after it waited has its point already.
    if (!trend_.empty() && trend_.back().timestamp == at)
        return;
    trend_.push_back({at, cpu});
    // The oldest points fall off the front, so the trend never holds more than trendCapacity
    // points.
    while (trend_.size() > trendCapacity)
        trend_.pop_front();
    trendUnshown_ = true;
}

void ProcessView::setVisibleOnScreen(bool visible) {
    visibleOnScreen_ = visible;
    if (visible && unshown_) {
        // The waiting sample is moved out and unshown_ emptied before apply(), whose signals could
        // lead back here and apply it twice.
        PreparedSample waiting = std::move(*unshown_);
        unshown_.reset();
        apply(std::move(waiting));
    }
}

void ProcessView::updateIcons() {
    bool changed = false;
    for (const ProcessRow& row : sample_->snapshot.rows) {
        if (!row.bundlePath)
            continue;
        const QString path = qStringFromUtf8(*row.bundlePath);
        if (askedIcons_.contains(path))
            continue;
        // Each bundle path is looked up once and remembered even when no icon was found, so a
        // bundle without one doesn't cost a lookup on every sample. A lookup that finds nothing
        // counts as a change only when it drops an icon stored under that path.
        askedIcons_.insert(path);
        const std::optional<QUrl> icon =
            services_.iconFor ? services_.iconFor(*row.bundlePath) : std::nullopt;
        if (icon)
            icons_.insert(path, *icon);
        else if (icons_.remove(path) == 0)
            continue;
        changed = true;
    }
    if (changed) {
        model_.setIcons(icons_);
        emit iconsChanged();
    }
}

void ProcessView::relist(bool keepPlaces) {
    if (sample_) {
        listed_ = listedRows(*sample_, scope_, search_, sortOrder_, *services_.locale, expanded_);
        // With keepPlaces, values are refreshed but rows don't jump. Say the table shows A, B, C
        // and the new sorted order is C, N, A, B with N new. A, B and C keep their places, N is
        // filed behind C, which it follows in the sorted order, and the result is A, B, C, N.
        if (keepPlaces && model_.rowCount() > 0) {
            // Staying rows in the places they are shown at; each new row after the row
            // it follows in the sorted order (the front when it leads).
            std::unordered_map<ProcessIdentity, int, processcore::ProcessIdentityHash> shownAt;
            // The model still holds the rows it last showed, possibly from the previous sample.
            // Rows are therefore matched by identity, as an index into one sample means nothing in
            // another.
            for (int i = 0; i < model_.rowCount(); ++i)
                shownAt.emplace(model_.rowAt(i).id, i);
            std::vector<std::pair<int, std::size_t>> staying;
            std::unordered_map<std::size_t, std::vector<std::size_t>> after;
            std::vector<std::size_t> leading;
            std::optional<std::size_t> anchor;
            for (const std::size_t i : listed_) {
                if (const auto it = shownAt.find(sample_->row(i).id); it != shownAt.end()) {
                    staying.emplace_back(it->second, i);
                    // The anchor moves only on staying rows, so several new rows in succession
                    // gather behind the same one and keep their sorted order among themselves.
                    anchor = i;
                } else {
                    (anchor ? after[*anchor] : leading).push_back(i);
                }
            }
            // Sorts by the place each row is shown at, the first of the pair, which undoes the new
            // sort order for the staying rows.
            std::sort(staying.begin(), staying.end());
            std::vector<std::size_t> kept = std::move(leading);
            for (const auto& [place, i] : staying) {
                kept.push_back(i);
                const auto& followers = after[i];
                kept.insert(kept.end(), followers.begin(), followers.end());
            }
            listed_ = std::move(kept);
        }
        memoryTotal_ = memoryTotal(*sample_, listed_);
        model_.setRows(sample_, listed_, expanded_);
    }
    // Looked up only after setRows(), since rowOf() searches what the model shows now. A selected
    // process hidden by the scope or the search gives -1, but selection_ is kept, so it is
    // selected again once it is listed.
    selectedRow_ = selection_ ? model_.rowOf(*selection_) : -1;
}

void ProcessView::resort() {
    if (sample_ && scope_ == Scope::apps) {
        // Each application's processes are sorted below it.
        relist();
        return;
    }
    if (sample_) {
        // The same rows are listed as before, only in another order, so neither filtering nor the
        // memory total needs doing again.
        sortRows(listed_, *sample_, sortOrder_);
        model_.setRows(sample_, listed_);
    }
    selectedRow_ = selection_ ? model_.rowOf(*selection_) : -1;
}

void ProcessView::setUpdating(bool updating) {
    if (updating_ == updating)
        return;
    updating_ = updating;
    emit updatingChanged();
}

// ---- what QML reads

ProcessView::Shown ProcessView::shown() const {
    Shown s;
    s.listedCount = listedCount();
    s.loading = loading();
    s.showsNoMatch = showsNoMatch();
    s.selectedRow = selectedRow_;
    s.hasSelected = hasSelected();
    s.footerTitle = footerTitle();
    s.footerDetail = footerDetail();
    s.canReveal = canReveal();
    s.canEnd = canEnd();
    s.systemCPU = systemCPUText();
    s.applications = applicationCountText();
    s.background = backgroundCountText();
    s.memory = memoryTotalText();
    return s;
}

// Runs after the fields have their new values, so a handler that reads another property finds it
// up to date too. A change made without a shown() before it and an announce() after it would leave
// QML with stale texts.
void ProcessView::announce(const Shown& before) {
    const Shown now = shown();
    if (now.listedCount != before.listedCount)
        emit listedCountChanged();
    if (now.loading != before.loading || now.showsNoMatch != before.showsNoMatch)
        emit placeholderChanged();
    if (now.selectedRow != before.selectedRow)
        emit selectedRowChanged();
    if (now.hasSelected != before.hasSelected)
        emit selectedChanged();
    if (now.footerTitle != before.footerTitle)
        emit footerTitleChanged();
    if (now.footerDetail != before.footerDetail)
        emit footerDetailChanged();
    if (now.canReveal != before.canReveal)
        emit canRevealChanged();
    if (now.canEnd != before.canEnd)
        emit canEndChanged();
    if (now.systemCPU != before.systemCPU)
        emit systemCPUTextChanged();
    if (now.applications != before.applications)
        emit applicationCountTextChanged();
    if (now.background != before.background)
        emit backgroundCountTextChanged();
    if (now.memory != before.memory)
        emit memoryTotalTextChanged();
}

// The pointer leads into the sample the model holds, so it must not be kept across a setRows().
// selectedRow_ has to be looked up again after each change of the model's rows, as relist() and
// resort() do.
const ProcessRow* ProcessView::selected() const {
    return selectedRow_ >= 0 ? &model_.rowAt(selectedRow_) : nullptr;
}

const processcore::ApplicationSummary* ProcessView::selectedApplication() const {
    const ProcessRow* row = selected();
    if (!row || !isApplicationRow(*row))
        return nullptr;
    for (const auto& app : sample_->snapshot.applications)
        if (app.id == row->applicationId)
            return &app;
    return nullptr;
}

QString ProcessView::footerTitle() const {
    // The application is tried first because selected() returns application rows as well, and
    // those carry their process count in parentPID, which would read as a parent process below.
    if (const auto* app = selectedApplication())
        return qStringFromUtf8(app->name) + QStringLiteral(" · ") +
               QString::number(app->processCount) + QStringLiteral(" 个进程");
    if (const ProcessRow* row = selected())
        return qStringFromUtf8(row->name) + QStringLiteral(" · PID ") +
               QString::number(row->pid()) + QStringLiteral(" · 父进程 ") +
               QString::number(row->parentPID);
    return QString::number(listed_.size()) + QStringLiteral(" 个进程");
}

QString ProcessView::footerDetail() const {
    if (selectedApplication())
        return QStringLiteral("应用的 CPU 与内存为其全部进程之和");
    if (const ProcessRow* row = selected())
        return row->canEnd ? QStringLiteral("单个进程的 CPU 以一个核心为 100%")
                           : QStringLiteral("受保护或路径不可读");
    return paused_ ? QStringLiteral("采样已暂停")
                   : QStringLiteral("约每 2 秒更新 · 一个 CPU 核心为 100%");
}

bool ProcessView::canReveal() const {
    const ProcessRow* row = selected();
    return row && !row->path.empty();
}

bool ProcessView::canEnd() const {
    const ProcessRow* row = selected();
    // ending_ keeps a second request from being made while one is still being carried out.
    return row && row->canEnd && !ending_;
}

QString ProcessView::systemCPUText() const {
    if (!sample_ || !sample_->snapshot.systemCPU)
        return QStringLiteral("—");
    return qStringFromUtf8(services_.locale->percent(*sample_->snapshot.systemCPU));
}

QString ProcessView::applicationCountText() const {
    return sample_ ? QString::number(counts_.applications) : QStringLiteral("—");
}

QString ProcessView::backgroundCountText() const {
    return sample_ ? QString::number(counts_.background) : QStringLiteral("—");
}

QString ProcessView::memoryTotalText() const {
    if (!sample_)
        return QStringLiteral("—");
    return qStringFromUtf8(
        services_.locale->byteCount(memoryTotal_, platform::ByteCountStyle::Memory));
}

QVariantList ProcessView::trendPoints() const {
    QVariantList points;
    if (trend_.empty())
        return points;
    // Points are spaced by time: samples at 0, 2 and 8 seconds get x of 0, 0.25 and 1. A lone
    // point sits in the middle at 0.5. When the last timestamp isn't later than the first, as
    // after a clock set back, the points are spread evenly by index instead, so nothing is divided
    // by zero.
    const auto first = trend_.front().timestamp;
    const double span = std::chrono::duration<double>(trend_.back().timestamp - first).count();
    for (std::size_t i = 0; i < trend_.size(); ++i) {
        const TrendPoint& point = trend_[i];
        double x = 0.5;
        if (span > 0)
            x = std::chrono::duration<double>(point.timestamp - first).count() / span;
        else if (trend_.size() > 1)
            x = double(i) / double(trend_.size() - 1);
        // The value is a percentage brought into 0 to 1: 37 becomes 0.37, and anything above 100
        // is held at 1.
        points << QPointF(x, std::clamp(point.value, 0.0, 100.0) / 100.0);
    }
    return points;
}

QString ProcessView::pauseTitle() const {
    return paused_ ? QStringLiteral("继续采样") : QStringLiteral("暂停采样");
}

QString ProcessView::pauseSymbol() const {
    return paused_ ? QStringLiteral("play") : QStringLiteral("pause");
}

QString ProcessView::confirmationMessage() const {
    if (!termination_)
        return {};
    const ProcessRow& row = termination_->row;
    const QString who = termination_->application
                            ? qStringFromUtf8(row.name) + QStringLiteral("（") +
                                  QString::number(termination_->members.size()) +
                                  QStringLiteral(" 个进程）")
                            : qStringFromUtf8(row.name) + QStringLiteral("（PID ") +
                                  QString::number(row.pid()) + QStringLiteral("）");
    return who + (termination_->force ? QStringLiteral("将立即终止，可能丢失未保存的数据。")
                                      : QStringLiteral("将收到退出请求。"));
}

QString ProcessView::confirmationAction() const {
    if (!termination_)
        return {};
    return termination_->force ? QStringLiteral("强制结束") : QStringLiteral("结束任务");
}

QVariantMap ProcessView::iconsMap() const {
    QVariantMap map;
    for (auto it = icons_.cbegin(); it != icons_.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// ---- what the user changes

void ProcessView::setScope(Scope scope) {
    if (scope_ == scope)
        return;
    const Shown before = shown();
    scope_ = scope;
    emit scopeChanged();
    relist();
    announce(before);
}

void ProcessView::setScopeIndex(int index) {
    // An index outside the range is ignored, so no value that isn't a Scope gets cast to one.
    if (index >= int(Scope::apps) && index <= int(Scope::all))
        setScope(Scope(index));
}

QStringList ProcessView::scopeLabels() {
    return {label(Scope::apps), label(Scope::background), label(Scope::all)};
}

void ProcessView::setSearch(const QString& search) {
    if (search_ == search)
        return;
    const Shown before = shown();
    // Two texts can differ and still search for the same thing. The new text is stored and
    // announced either way, but the list is only rebuilt when the needle differs.
    const bool sameNeedle = searchNeedle(search_) == searchNeedle(search);
    search_ = search;
    emit searchChanged();
    if (!sameNeedle)
        relist();
    announce(before);
}

void ProcessView::setSortOrder(SortOrder order) {
    // An empty order stands for the default one. It is replaced before the comparison, so clearing
    // an order that is already the default changes nothing.
    if (order.empty())
        order = defaultSortOrder();
    if (order == sortOrder_)
        return;
    const Shown before = shown();
    sortOrder_ = std::move(order);
    emit sortOrderChanged();
    resort();
    announce(before);
}

void ProcessView::sortBy(int column) {
    if (column >= 0 && column < vantrel::columnCount)
        setSortOrder(sortedBy(sortOrder_, SortColumn(column)));
}

void ProcessView::setSelection(std::optional<ProcessIdentity> selection) {
    if (selection_ == selection)
        return;
    const Shown before = shown();
    selection_ = selection;
    selectedRow_ = selection_ ? model_.rowOf(*selection_) : -1;
    announce(before);
}

void ProcessView::selectRow(int row) {
    if (row < 0 || row >= model_.rowCount())
        setSelection(std::nullopt);
    else
        setSelection(model_.rowAt(row).id);
}

void ProcessView::moveSelection(int delta) {
    const int count = model_.rowCount();
    if (count == 0)
        return;
    // With nothing selected, moving down starts at the first row and moving up at the last.
    // Otherwise the move stops at the ends: in 10 rows, 5 down from row 8 gives row 9.
    const int row = selectedRow_ < 0 ? (delta > 0 ? 0 : count - 1)
                                     : std::clamp(selectedRow_ + delta, 0, count - 1);
    selectRow(row);
}

void ProcessView::toggleExpanded(int row) {
    if (row < 0 || row >= model_.rowCount() || !isApplicationRow(model_.rowAt(row)))
        return;
    // A reference into the model's sample, not a copy; expanded_ stores its own copy before
    // relist() gives the model new rows.
    const std::string& id = model_.rowAt(row).applicationId;
    const Shown before = shown();
    if (const auto it = std::find(expanded_.begin(), expanded_.end(), id); it != expanded_.end())
        expanded_.erase(it);
    else
        expanded_.push_back(id);
    // While the order is held, the processes of an application just opened count as new rows and
    // follow it in the sorted order, so they still appear right below it.
    relist(held_);
    announce(before);
}

// The open state is read from the model, and toggling happens only when it differs. A plain
// process reads as closed, so a request to open one gets as far as toggleExpanded(), which ignores
// it.
void ProcessView::setExpanded(int row, bool open) {
    if (row >= 0 && row < model_.rowCount() &&
        model_.data(model_.index(row, 0), ProcessTableModel::ExpandedRole).toBool() != open)
        toggleExpanded(row);
}

void ProcessView::holdOrder() {
    // While held, new samples and opened applications go through relist() with places kept. Each
    // call restarts the countdown, so the order stays put until holdTime has passed since the last
    // one; then the full sort is applied.
    held_ = true;
    if (holdTimer_ != 0)
        services_.timers->cancel(holdTimer_);
    holdTimer_ = services_.timers->start(holdTime, [this] {
        holdTimer_ = 0;
        held_ = false;
        const Shown before = shown();
        relist();
        announce(before);
    });
}

void ProcessView::setPaused(bool paused) {
    if (paused_ == paused)
        return;
    const Shown before = shown();
    paused_ = paused;
    emit pausedChanged();
    announce(before);
    // The loop restarts on every change: pausing stops it before its next refresh,
    // resuming refreshes at once.
    ++loopGeneration_;
    if (loopTimer_ != 0) {
        services_.timers->cancel(loopTimer_);
        loopTimer_ = 0;
    }
    // If a sample from before the pause is still running, this tick starts none; its callback runs
    // at once and schedules the next tick.
    if (looping_ && !paused_)
        loopTick();
}

void ProcessView::reveal() {
    const ProcessRow* row = selected();
    if (!row || row->path.empty())
        return;
    // For a process with a bundle, the bundle is shown rather than the executable inside it.
    const std::string target = row->bundlePath ? *row->bundlePath : row->path;
    // The message is made now and captured by value, so the callback needs neither the row nor the
    // selection, both of which may have changed by the time it runs.
    const QString failed =
        QStringLiteral("无法在文件管理器中显示 ") + qStringFromUtf8(target) + QStringLiteral("。");
    platform::revealFor(this, services_.workspace, target,
                        [failed](ProcessView* view) { view->showNotice(failed, true); });
}

void ProcessView::copyPath() {
    const ProcessRow* row = selected();
    if (row && !row->path.empty() && services_.copyText)
        services_.copyText(qStringFromUtf8(row->path));
}

bool ProcessView::loginItemsAvailable() const {
    return services_.workspace &&
           services_.workspace->hasSettingsPane(platform::SettingsLinks::loginItems);
}

void ProcessView::openLoginItems() {
    if (!services_.workspace ||
        !services_.workspace->openSettingsPane(platform::SettingsLinks::loginItems))
        showNotice(QStringLiteral("这个桌面没有可以打开的自动启动设置。"), true);
}

void ProcessView::showNotice(const QString& notice, bool warning) {
    if (notice_ != notice) {
        notice_ = notice;
        emit noticeChanged();
    }
    if (warning_ != warning) {
        warning_ = warning;
        emit warningChanged();
    }
}

// ---- ending a process

void ProcessView::requestEnd(bool force) {
    const ProcessRow* row = selected();
    if (!row || !canEnd())
        return;
    // The row is copied, as are the application and its members below, so the question keeps
    // naming what the user chose even when samples arrive while it is open.
    termination_ = processcore::Termination{
        QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), *row, force};
    if (const auto* app = selectedApplication()) {
        termination_->application = *app;
        // Members come from the whole snapshot, not from the listed rows, so a closed application
        // or a search doesn't leave any of its processes out.
        for (const ProcessRow& member : sample_->snapshot.rows)
            if (member.applicationId == app->id)
                termination_->members.push_back(member);
    }
    emit terminationChanged();
}

void ProcessView::dismissTermination() {
    if (!termination_)
        return;
    termination_.reset();
    emit terminationChanged();
}

void ProcessView::confirmTermination() {
    if (!termination_)
        return;
    // The request is taken out and the question closed before end() runs. Whatever end() sets off,
    // such as syncEndProcedure(), finds no open question, and a second confirmation does nothing.
    const processcore::Termination termination = std::move(*termination_);
    termination_.reset();
    emit terminationChanged();
    endProcedure_.end(termination);
}

void ProcessView::syncEndProcedure() {
    // Captured before ending_ changes, because canEnd() depends on it and announce() must see the
    // difference.
    const Shown before = shown();
    if (ending_ != endProcedure_.ending()) {
        ending_ = endProcedure_.ending();
        emit endingChanged();
    }
    const std::optional<QString> notice =
        endProcedure_.notice() ? std::optional<QString>(qStringFromUtf8(*endProcedure_.notice()))
                               : std::nullopt;
    // The procedure's notice replaces the current one, including one set by showNotice(); when the
    // procedure has none, the notice is cleared.
    if (notice_ != notice) {
        notice_ = notice;
        emit noticeChanged();
    }
    if (warning_ != endProcedure_.warning()) {
        warning_ = endProcedure_.warning();
        emit warningChanged();
    }
    announce(before);
}

} // namespace vantrel
