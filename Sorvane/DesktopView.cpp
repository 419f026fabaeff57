// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/DesktopView.h"

#include "Sorvane/ShownText.h"
#include "platform/qt/QtReveal.h"
#include "platform/qt/QtUtf8.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace sorvane {

using desktop::FolderRule;
using platform::qStringFromUtf8;

// Holds the state of the organizer window and turns user actions into organizer calls run one at a
// time on a worker thread. An action enters through perform, which takes the busy gate; step runs
// the work on the pool, and its continuation comes back through this object's event loop to start
// the next step or end in finish or fail. Computed values are compared before and after a change,
// by derived and announce, to decide which signals go out. Focus and history selection are kept by
// name and id, and turned into rows when read.
DesktopView::DesktopView(DesktopViewServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), preview_(services_.locale),
      history_(services_.locale, services_.homePath), folder_(services_.folder),
      autoTidy_(services_.autoTidy) {
    // One organizer call at a time, on a thread of its own.
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &DesktopView::stepFinished);
}

// A continuation already queued is dropped together with this object, which is the context it was
// queued with.
DesktopView::~DesktopView() {
    // A step still running finishes on the pool, which waits for it; nobody applies it.
    disconnect(&watcher_, nullptr, this, nullptr);
}

// ---- the gate and the steps

bool DesktopView::perform(const std::function<void()>& firstStep) {
    // A request made while another runs is refused, not queued, and the current notice stays
    // untouched.
    if (busy_)
        return false;
    // The snapshot has to come before setBusy, since values such as canStartApply depend on busy_
    // and their change would otherwise go unannounced.
    const Derived before = derived();
    setBusy(true);
    // The last outcome is cleared here, so that a later hasNotice() means an earlier step of this
    // same operation has spoken.
    showNotice(std::nullopt, false);
    setIssues({});
    announce(before);
    // Whatever this starts must end in finish or fail; nothing else releases the gate.
    firstStep();
    return true;
}

// Runs `work` on the pool and `then` with its value afterwards. `work` must own copies of what it
// reads, because it runs on another thread while the view keeps changing; `then` may use the
// members freely.
template <class T>
void DesktopView::step(std::function<desktop::Expected<T>()> work, std::function<void(T)> then) {
    // The worker only computes; the continuation it hands back runs on the GUI thread.
    watcher_.setFuture(QtConcurrent::run(
        &pool_, [this, work = std::move(work), then = std::move(then)]() -> Continuation {
            // Held by a shared pointer so that copies of the continuation refer to one result. The
            // value is moved out of it, so the continuation is good for a single run.
            auto result = std::make_shared<desktop::Expected<T>>(work());
            return [this, result, then] {
                // An error ends the whole operation: `then` is not called, and the steps it would
                // have started do not happen.
                if (!*result)
                    fail(result->error());
                else
                    then(std::move(**result));
            };
        }));
}

void DesktopView::stepFinished() {
    // The future has finished when this slot runs, so reading its result does not block.
    const Continuation next = watcher_.future().result();
    // The next step may set a new future on the watcher: not from inside its own signal.
    QMetaObject::invokeMethod(this, next, Qt::QueuedConnection);
}

void DesktopView::finish() {
    const Derived before = derived();
    setBusy(false);
    announce(before);
    // Emitted after the gate is released, so a listener can start the next operation straight
    // away.
    emit operationFinished();
}

void DesktopView::fail(const desktop::Failure& failure) {
    showNotice(qStringFromUtf8(sorvane::shown(failure.description())), true);
    finish();
}

// Takes its inputs as arguments instead of reading the members, so that apply can rescan with the
// values it began with. It must run inside perform, since it ends with finish.
void DesktopView::scanStep(std::string folder, FolderRule rule, bool includeFolders) {
    step<desktop::OrganizationPreview>(
        [organizer = services_.organizer, folder = std::move(folder), rule, includeFolders] {
            return organizer->preview(folder, rule, includeFolders);
        },
        [this](desktop::OrganizationPreview preview) {
            // A category folder that cannot be used is named in the sheet by its path;
            // the notice of an apply that came first stays, as it tells more.
            if (!preview.folderIssues.empty() && !hasNotice()) {
                setIssues(preview.folderIssues);
                showNotice(QStringLiteral("有 ") + QString::number(preview.folderIssues.size()) +
                               QStringLiteral(" 个分类文件夹无法使用。"),
                           true);
            }
            // The new preview is announced while the view is still busy; finish then announces the
            // actions that become available with it.
            updatePreview(std::move(preview));
            finish();
        });
}

void DesktopView::historyStep() {
    step<std::vector<desktop::MoveBatch>>(
        [organizer = services_.organizer, unreadable = unreadable_] {
            // The worker fills this list and the continuation reads it. The two do not overlap, as
            // the continuation runs after the work and the gate keeps out a second load. Clearing
            // it keeps names from an earlier load from being reported again.
            unreadable->clear();
            return organizer->history(unreadable.get());
        },
        [this](std::vector<desktop::MoveBatch> batches) {
            // Damaged records are left out of the list and named in the sheet.
            if (!unreadable_->empty() && !hasNotice()) {
                setIssues(*unreadable_);
                showNotice(QStringLiteral("有 ") + QString::number(unreadable_->size()) +
                               QStringLiteral(" 个整理记录无法读取。"),
                           true);
            }
            // Both old values are taken before the model gets the new batches. The selection is an
            // id, so the same batch may now sit in another row, which announce then reports.
            const Derived before = derived();
            const bool had = hasHistory();
            history_.setBatches(std::move(batches));
            if (had != hasHistory())
                emit historyChanged();
            announce(before);
            finish();
        });
}

bool DesktopView::scan() {
    return perform([this] { scanStep(folder_, rule_, includeFolders_); });
}

bool DesktopView::apply() {
    if (!preview() || busy_)
        return false;
    // The worker gets a copy of its own, which stays unchanged when the model's preview is cleared
    // or replaced.
    auto taken = std::make_shared<const desktop::OrganizationPreview>(*preview());
    // The chosen names, rule and folder option are fixed at this moment; the scan after the moves
    // reuses that rule and option.
    return perform([this, taken, names = chosen(), rule = rule_, include = includeFolders_] {
        step<desktop::OrganizationResult>(
            [organizer = services_.organizer, taken, names] {
                return organizer->apply(*taken, names);
            },
            [this, root = taken->root, rule, include](desktop::OrganizationResult result) {
                // The result is shown first, because scanStep keeps its own notice back when one
                // is present. The old preview is then dropped, as it lists files that have moved.
                // scanStep is called directly: scan() would go through perform and be refused
                // while busy.
                display(result, QStringLiteral("已移动"));
                clearPreview();
                scanStep(root, rule, include);
            });
    });
}

bool DesktopView::restore(const desktop::MoveBatch& batch) {
    // The id is copied because `batch` may refer to data that changes before the work runs.
    return perform([this, id = batch.id] {
        step<desktop::OrganizationResult>(
            [organizer = services_.organizer, id] { return organizer->restore(id); },
            [this](desktop::OrganizationResult result) {
                display(result, QStringLiteral("已恢复"));
                // The undo changes what lies in the folder, so the preview is dropped and not
                // rebuilt here; the history is read again to show the batch's new state.
                clearPreview();
                historyStep();
            });
    });
}

bool DesktopView::loadHistory() {
    return perform([this] { historyStep(); });
}

void DesktopView::updatePreview(desktop::OrganizationPreview preview) {
    const Derived before = derived();
    preview_.setPreview(std::make_shared<const desktop::OrganizationPreview>(std::move(preview)));
    // Each new preview starts with all movable items chosen and no focus, so choices made in the
    // one before are not carried over.
    preview_.setChosen(preview_.movable());
    focused_.reset();
    emit previewChanged();
    announce(before);
}

void DesktopView::clearPreview() {
    const Derived before = derived();
    // Remembered so that clearing an already empty preview emits no previewChanged.
    const bool had = hasPreview();
    preview_.setPreview(nullptr);
    focused_.reset();
    if (had)
        emit previewChanged();
    announce(before);
}

void DesktopView::display(const desktop::OrganizationResult& result, const QString& verb) {
    // With 3 moved and 2 issues the text begins "已移动 3 项，有 2 项需要处理。"; the sentences on the journal
    // and on kept folders are appended to it.
    QString text = verb + QLatin1Char(' ') + QString::number(result.moved) + QStringLiteral(" 项");
    if (result.issues.empty())
        text += QStringLiteral("。");
    else
        text += QStringLiteral("，有 ") + QString::number(result.issues.size()) +
                QStringLiteral(" 项需要处理。");
    // The moves stand even when the journal could not record their end; the batch can
    // still be undone, and the user learns why its state may read differently.
    if (result.journalFailure)
        text += QStringLiteral("整理记录未能更新：") +
                qStringFromUtf8(sorvane::shown(result.journalFailure->description()));
    // Folders an undo could not remove because something is in them now.
    for (const std::string& folder : result.keptFolders)
        text += QStringLiteral("「") + qStringFromUtf8(sorvane::shown(folder)) +
                QStringLiteral("」仍有内容，已保留。");
    setIssues(result.issues);
    // Kept folders are mentioned but do not make the notice a warning; issues and a journal
    // failure do.
    showNotice(text, !result.issues.empty() || result.journalFailure.has_value());
}

// ---- what the user changes

void DesktopView::setAutoTidy(bool on) {
    if (on == autoTidy())
        return;
    // Called directly on the caller's thread and outside the busy gate, so the switch also answers
    // while the organizer is working.
    const std::string error = autoTidy_.setEnabled(on);
    if (!error.empty())
        showNotice(qStringFromUtf8(sorvane::shown(error)), true);
    // Told either way: a switch that failed to move goes back to what is true.
    emit autoTidyChanged();
}

QString DesktopView::folderText() const {
    return qStringFromUtf8(folder_);
}

QString DesktopView::folderSubtitle() const {
    return qStringFromUtf8(shownPath(folder_, services_.homePath));
}

void DesktopView::setPage(DesktopPage page) {
    if (page_ == page)
        return;
    // The page is set and announced before the load starts, so the history page is already current
    // when busy changes.
    page_ = page;
    emit pageChanged();
    if (page_ == DesktopPage::history)
        loadHistory();
}

void DesktopView::setPageIndex(int index) {
    // Numbers other than the two pages are ignored, so the cast below cannot produce a page that
    // does not exist.
    if (index == int(DesktopPage::preview) || index == int(DesktopPage::history))
        setPage(DesktopPage(index));
}

QStringList DesktopView::pageLabels() {
    return {QStringLiteral("整理预览"), QStringLiteral("整理历史")};
}

void DesktopView::setRule(FolderRule rule) {
    if (rule_ == rule)
        return;
    rule_ = rule;
    emit ruleChanged();
    // Without a preview there is nothing to refresh; the rule is kept and used by the next scan.
    if (hasPreview())
        scan();
}

int DesktopView::ruleIndex() const {
    // The index is a position in allCases, the order ruleLabels follows too, so an index and its
    // label belong together.
    const auto all = FolderRule::allCases();
    return int(std::find(all.begin(), all.end(), rule_) - all.begin());
}

void DesktopView::setRuleIndex(int index) {
    const auto all = FolderRule::allCases();
    if (index >= 0 && index < int(all.size()))
        setRule(all[std::size_t(index)]);
}

QStringList DesktopView::ruleLabels() {
    QStringList labels;
    for (const FolderRule rule : FolderRule::allCases())
        labels << qStringFromUtf8(rule.label());
    return labels;
}

void DesktopView::setIncludeFolders(bool include) {
    if (includeFolders_ == include)
        return;
    includeFolders_ = include;
    emit includeFoldersChanged();
    if (hasPreview())
        scan();
}

void DesktopView::chooseFolder(const QString& path) {
    chooseFolder(path.toStdString());
}

void DesktopView::chooseFolder(const std::string& path) {
    // An empty path would leave no folder to scan, and a change during an operation would separate
    // folder_ from the preview being built.
    if (busy_ || path.empty())
        return;
    // Choosing the current folder again is allowed: it sends no folderChanged but still scans
    // anew.
    if (folder_ != path) {
        folder_ = path;
        emit folderChanged();
    }
    // The old preview goes first, so that items of the former folder are not shown under the new
    // one while the scan runs. The page is switched before the scan takes the gate.
    clearPreview();
    setPage(DesktopPage::preview);
    scan();
}

void DesktopView::openFolderPicker() {
    // The flag keeps a second picker from opening while the first one waits for an answer.
    if (busy_ || showFolderPicker_ || !services_.savePanel)
        return;
    showFolderPicker_ = true;
    emit showFolderPickerChanged();
    services_.savePanel->chooseFolder(folder_,
                                      [view = QPointer(this)](std::optional<std::string> path) {
                                          if (!view)
                                              return;
                                          view->showFolderPicker_ = false;
                                          emit view->showFolderPickerChanged();
                                          if (path)
                                              view->chooseFolder(*path);
                                      });
}

void DesktopView::setChosen(const std::set<std::string>& names) {
    const Derived before = derived();
    preview_.setChosen(names);
    announce(before);
}

void DesktopView::setRowChosen(int row, bool chosen) {
    // The running operation took its names when it began, so ticks are not accepted until it ends.
    if (busy_)
        return;
    const Derived before = derived();
    preview_.setRowChosen(row, chosen);
    announce(before);
}

void DesktopView::toggleAll() {
    if (!canToggleAll())
        return;
    // A partial choice is completed first: with 2 of 5 chosen all 5 become chosen, with 5 of 5
    // none. canToggleAll has ruled out an empty list, where 0 would equal 0.
    setChosen(preview_.chosenCount() == preview_.movableCount() ? std::set<std::string>{}
                                                                : preview_.movable());
}

void DesktopView::focusRow(int row) {
    const Derived before = derived();
    if (row < 0 || row >= preview_.rowCount())
        focused_.reset();
    else
        focused_ = preview_.itemAt(row).name;
    announce(before);
}

// Where a move by `delta` from `row` lands in a list of `count` rows: at the first or the
// last row when none is current, stopping at the ends; -1 in an empty list.
static int movedRow(int row, int delta, int count) {
    // Has to come before the clamp, whose upper bound would be -1, below its lower bound, and
    // std::clamp is undefined for that.
    if (count == 0)
        return -1;
    // In a list of 5, row 3 moved by 4 gives 7 and stops at 4; with no current row, a delta of -1
    // lands on 4 and a delta of 1 on 0.
    return row < 0 ? (delta > 0 ? 0 : count - 1) : std::clamp(row + delta, 0, count - 1);
}

void DesktopView::moveFocus(int delta) {
    if (const int row = movedRow(focusedRow(), delta, preview_.rowCount()); row >= 0)
        focusRow(row);
}

void DesktopView::revealFocused() {
    if (!focused_ || busy_)
        return;
    const std::string target = folder_ + "/" + *focused_;
    // The message is built now, while the focused name is known; the focus may be elsewhere when
    // the failure is reported.
    const QString failed = QStringLiteral("无法在文件管理器中显示 ") +
                           qStringFromUtf8(sorvane::shown(*focused_)) + QStringLiteral("。");
    platform::revealFor(this, services_.workspace, target,
                        [failed](DesktopView* view) { view->showNotice(failed, true); });
}

void DesktopView::openFolder() {
    // A missing workspace and a failed opening lead to the same notice; the first test also guards
    // the call after it.
    if (!services_.workspace || !services_.workspace->openUrl(folder_))
        showNotice(QStringLiteral("无法在文件管理器中打开 ") + folderSubtitle() +
                       QStringLiteral("。"),
                   true);
}

void DesktopView::selectHistoryRow(int row) {
    const Derived before = derived();
    if (row < 0 || row >= history_.rowCount())
        historySelection_.reset();
    else
        historySelection_ = history().at(std::size_t(row)).id;
    announce(before);
}

void DesktopView::moveHistorySelection(int delta) {
    if (const int row = movedRow(historySelectedRow(), delta, history_.rowCount()); row >= 0)
        selectHistoryRow(row);
}

void DesktopView::requestApply() {
    // The confirmation opens just when something is chosen and nothing runs, and asking again
    // while it is open does nothing.
    if (!canStartApply() || showApply_)
        return;
    const Derived before = derived();
    showApply_ = true;
    emit applyConfirmationChanged();
    announce(before);
}

void DesktopView::confirmApply() {
    // The confirmation closes before the operation starts. apply reads the chosen names at this
    // point, not when the question was opened, and does its own check for a preview and for busy.
    dismissApply();
    apply();
}

void DesktopView::dismissApply() {
    if (!showApply_)
        return;
    showApply_ = false;
    emit applyConfirmationChanged();
}

void DesktopView::requestRestore() {
    const desktop::MoveBatch* batch = selectedBatch();
    if (!batch || busy_)
        return;
    // A copy is kept, so that the batch confirmed later is the one asked about, even if the
    // selection or the history list changes meanwhile.
    pendingRestore_ = *batch;
    emit pendingRestoreChanged();
}

void DesktopView::confirmRestore() {
    if (!pendingRestore_)
        return;
    // Copied out before dismissRestore, which empties the optional this value lives in.
    const desktop::MoveBatch batch = *pendingRestore_;
    dismissRestore();
    if (!busy_)
        restore(batch);
}

void DesktopView::dismissRestore() {
    if (!pendingRestore_)
        return;
    pendingRestore_.reset();
    emit pendingRestoreChanged();
}

void DesktopView::openIssues() {
    if (hasIssues())
        setShowIssues(true);
}

void DesktopView::closeIssues() {
    setShowIssues(false);
}

// ---- what QML reads

QString DesktopView::movableText() const {
    return hasPreview() ? QString::number(preview_.movableCount()) : QString();
}

QString DesktopView::groupText() const {
    return hasPreview() ? QString::number(preview_.groupCount()) : QString();
}

QString DesktopView::skippedText() const {
    if (!hasPreview())
        return {};
    // Same count as on the command line: conflicting items are added to those the scan skipped.
    // With 1 skipped, 6 items and 4 movable the result is 1 + 6 - 4 = 3. The cast keeps the sum
    // signed.
    return QString::number(preview()->skipped + std::int64_t(preview()->items.size()) -
                           preview_.movableCount());
}

QString DesktopView::chosenText() const {
    return QStringLiteral("已选 ") + QString::number(chosenCount()) + QStringLiteral(" 项");
}

QString DesktopView::toggleAllTitle() const {
    return preview_.chosenCount() == preview_.movableCount() ? QStringLiteral("取消全选")
                                                             : QStringLiteral("全选可移动项");
}

bool DesktopView::canToggleAll() const {
    return !busy_ && preview_.movableCount() > 0;
}

bool DesktopView::canStartApply() const {
    return !busy_ && chosenCount() > 0;
}

int DesktopView::focusedRow() const {
    return focused_ ? preview_.rowOf(*focused_) : -1;
}

int DesktopView::historySelectedRow() const {
    return historySelection_ ? history_.rowOf(*historySelection_) : -1;
}

// The pointer leads into the history list and is good until the batches are replaced;
// requestRestore copies the batch for that reason. A batch already restored gives null, so it
// cannot be offered for undo again.
const desktop::MoveBatch* DesktopView::selectedBatch() const {
    const int row = historySelectedRow();
    if (row < 0)
        return nullptr;
    const desktop::MoveBatch& batch = history().at(std::size_t(row));
    return batch.isRestored ? nullptr : &batch;
}

QString DesktopView::applyTitle() const {
    return QStringLiteral("移动选中的 ") + QString::number(chosenCount()) + QStringLiteral(" 项？");
}

QString DesktopView::applyMessage() {
    return QStringLiteral("项目将移到当前目录中的「") +
           qStringFromUtf8(desktop::Organizer::outputName) +
           QStringLiteral("」。可以在整理历史中撤销。");
}

QString DesktopView::restoreMessage() const {
    if (!pendingRestore_)
        return {};
    return QStringLiteral("将检查 ") + QString::number(pendingRestore_->count()) +
           QStringLiteral(" 个项目。若原位置已有同名文件，该项目会留在分类文件夹。");
}

QVariantList DesktopView::issueList() const {
    QVariantList list;
    // Names and reasons pass through shown() here, on the way to the interface; issues_ itself
    // keeps the original text.
    for (const auto& issue : issues_)
        list << QVariant(
            QVariantMap{{QStringLiteral("name"), qStringFromUtf8(sorvane::shown(issue.name))},
                        {QStringLiteral("reason"), qStringFromUtf8(sorvane::shown(issue.reason))}});
    return list;
}

// Collects values computed from several members at once, such as busy_, the choice and the
// selection. A new value of this kind needs a field here and a comparison in announce, or its
// changes go unnoticed.
DesktopView::Derived DesktopView::derived() const {
    Derived s;
    s.chosenText = chosenText();
    s.toggleAllTitle = toggleAllTitle();
    s.canToggleAll = canToggleAll();
    s.canStartApply = canStartApply();
    s.focusedRow = focusedRow();
    s.focusedChosen = focusedChosen();
    s.canChooseFocused = canChooseFocused();
    s.historySelectedRow = historySelectedRow();
    s.canUndo = canUndo();
    s.applyTitle = applyTitle();
    return s;
}

void DesktopView::announce(const Derived& before) {
    const Derived now = derived();
    // Values that share a signal are tested together, so several changes send it once. When a run
    // starts with 3 items chosen, chosenText stays the same but canStartApply turns false, and
    // that is enough.
    if (now.chosenText != before.chosenText || now.toggleAllTitle != before.toggleAllTitle ||
        now.canToggleAll != before.canToggleAll || now.canStartApply != before.canStartApply)
        emit chosenChanged();
    if (now.focusedRow != before.focusedRow || now.focusedChosen != before.focusedChosen ||
        now.canChooseFocused != before.canChooseFocused)
        emit focusedChanged();
    if (now.historySelectedRow != before.historySelectedRow || now.canUndo != before.canUndo)
        emit historySelectionChanged();
    // The title contains the chosen count, so the confirmation has to be told when the choice
    // changes.
    if (now.applyTitle != before.applyTitle)
        emit applyConfirmationChanged();
}

// Announces busy_ alone; perform and finish wrap this call in derived and announce for the values
// that depend on it.
void DesktopView::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void DesktopView::showNotice(std::optional<QString> notice, bool warning) {
    // Text and warning flag have separate signals, each sent on a real change: a second warning
    // with a new text sends just noticeChanged.
    if (notice_ != notice) {
        notice_ = std::move(notice);
        emit noticeChanged();
    }
    if (warning_ != warning) {
        warning_ = warning;
        emit warningChanged();
    }
}

void DesktopView::setIssues(std::vector<desktop::OrganizationIssue> issues) {
    if (issues_ == issues)
        return;
    issues_ = std::move(issues);
    emit issuesChanged();
    // An empty list closes the sheet, which would have nothing to show. A filled one does not open
    // it; that is left to openIssues.
    if (issues_.empty())
        setShowIssues(false);
}

void DesktopView::setShowIssues(bool show) {
    if (showIssues_ == show)
        return;
    showIssues_ = show;
    emit showIssuesChanged();
}

} // namespace sorvane
