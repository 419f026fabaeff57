// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DesktopView: the state and the operations of Sorvane's window. The QML window only
// presents it: every text that depends on the state, every enabled flag and every action
// is here, where a test can check it without pixels.
//
// Every organizer call goes through perform(), the one gate: while `busy` it admits
// nothing; otherwise it clears the notice and the issues, sets `busy`, and runs the
// operation's steps one after another on a private one-thread pool, each step's result
// applied on the GUI thread before the next step starts. A failing step ends the
// operation with its description as a warning notice; what earlier steps changed stays.
// `busy` is false again after the last step. A result therefore never replaces another
// operation's: there is only ever one.
//
//   scan     preview(folder, rule, includeFolders) → the preview, every movable item ticked
//   apply    apply(preview, chosen) → notice "已移动 …", preview cleared;
//            preview(the preview's root, same rule and option) → the preview
//   restore  restore(batch) → notice "已恢复 …", preview cleared; history() → the history
//   history  history() → the history
//
// Changing the rule or the folder option scans again, but only once a preview exists;
// showing the history page reads the journal. Nothing is read when the window opens.
//
// Every property notifies only when its value really changed.

#include "Sorvane/AutoTidy.h"
#include "Sorvane/HistoryTableModel.h"
#include "Sorvane/PreviewTableModel.h"
#include "organizer-core/Organizer.h"
#include "platform/Locale.h"
#include "platform/SavePanel.h"
#include "platform/Workspace.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sorvane {

// What the window works with.
struct DesktopViewServices {
    // The engine; called on the worker thread, one call at a time.
    std::shared_ptr<const desktop::Organizer> organizer;
    std::shared_ptr<const platform::Locale> locale;
    std::shared_ptr<platform::Workspace> workspace;
    // The folder picker.
    std::shared_ptr<platform::SavePanel> savePanel;
    // The folder scanned until the user picks another: the Desktop.
    std::string folder;
    // Written as "~" at the start of paths.
    std::string homePath;
    // The "自动整理" switch; without an autostart entry path it stays off.
    AutoTidyPaths autoTidy;
};

enum class DesktopPage { preview, history };

class DesktopView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program creates its one DesktopView")

    Q_PROPERTY(QString folder READ folderText NOTIFY folderChanged)
    Q_PROPERTY(QString folderSubtitle READ folderSubtitle NOTIFY folderChanged)
    Q_PROPERTY(int page READ pageIndex WRITE setPageIndex NOTIFY pageChanged)
    Q_PROPERTY(QStringList pageLabels READ pageLabels CONSTANT)
    Q_PROPERTY(int rule READ ruleIndex WRITE setRuleIndex NOTIFY ruleChanged)
    Q_PROPERTY(QStringList ruleLabels READ ruleLabels CONSTANT)
    Q_PROPERTY(bool includeFolders READ includeFolders WRITE setIncludeFolders NOTIFY
                   includeFoldersChanged)

    Q_PROPERTY(sorvane::PreviewTableModel* previewRows READ previewRows CONSTANT)
    Q_PROPERTY(QStringList previewColumns READ previewColumns CONSTANT)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    Q_PROPERTY(bool hasPreviewItems READ hasPreviewItems NOTIFY previewChanged)
    Q_PROPERTY(QString movableText READ movableText NOTIFY previewChanged)
    Q_PROPERTY(QString groupText READ groupText NOTIFY previewChanged)
    Q_PROPERTY(QString skippedText READ skippedText NOTIFY previewChanged)

    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY chosenChanged)
    Q_PROPERTY(QString chosenText READ chosenText NOTIFY chosenChanged)
    Q_PROPERTY(QString toggleAllTitle READ toggleAllTitle NOTIFY chosenChanged)
    Q_PROPERTY(bool canToggleAll READ canToggleAll NOTIFY chosenChanged)
    Q_PROPERTY(bool canStartApply READ canStartApply NOTIFY chosenChanged)

    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusedChanged)
    Q_PROPERTY(bool hasFocused READ hasFocused NOTIFY focusedChanged)
    // The focused row is ticked; it can be ticked or unticked (it has no conflict).
    Q_PROPERTY(bool focusedChosen READ focusedChosen NOTIFY focusedChanged)
    Q_PROPERTY(bool canChooseFocused READ canChooseFocused NOTIFY focusedChanged)

    Q_PROPERTY(sorvane::HistoryTableModel* historyRows READ historyRows CONSTANT)
    Q_PROPERTY(QStringList historyColumns READ historyColumns CONSTANT)
    Q_PROPERTY(bool hasHistory READ hasHistory NOTIFY historyChanged)
    Q_PROPERTY(int historySelectedRow READ historySelectedRow NOTIFY historySelectionChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY historySelectionChanged)

    Q_PROPERTY(bool showApply READ showApply NOTIFY applyConfirmationChanged)
    Q_PROPERTY(QString applyTitle READ applyTitle NOTIFY applyConfirmationChanged)
    Q_PROPERTY(QString applyMessage READ applyMessage CONSTANT)
    Q_PROPERTY(bool hasPendingRestore READ hasPendingRestore NOTIFY pendingRestoreChanged)
    Q_PROPERTY(QString restoreMessage READ restoreMessage NOTIFY pendingRestoreChanged)

    Q_PROPERTY(bool showIssues READ showIssues NOTIFY showIssuesChanged)
    Q_PROPERTY(bool hasIssues READ hasIssues NOTIFY issuesChanged)
    Q_PROPERTY(QVariantList issues READ issueList NOTIFY issuesChanged)
    Q_PROPERTY(bool showFolderPicker READ showFolderPicker NOTIFY showFolderPickerChanged)

    // On: the folder watcher runs now and in every session (AutoTidy.h).
    Q_PROPERTY(bool autoTidy READ autoTidy WRITE setAutoTidy NOTIFY autoTidyChanged)

    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool warning READ warning NOTIFY warningChanged)

public:
    explicit DesktopView(DesktopViewServices services, QObject* parent = nullptr);
    ~DesktopView() override;

    const std::string& folder() const { return folder_; }
    QString folderText() const;
    QString folderSubtitle() const;
    DesktopPage page() const { return page_; }
    void setPage(DesktopPage page);
    int pageIndex() const { return int(page_); }
    void setPageIndex(int index);
    static QStringList pageLabels();
    desktop::FolderRule rule() const { return rule_; }
    void setRule(desktop::FolderRule rule);
    int ruleIndex() const;
    void setRuleIndex(int index);
    static QStringList ruleLabels();
    bool includeFolders() const { return includeFolders_; }
    void setIncludeFolders(bool include);

    PreviewTableModel* previewRows() { return &preview_; }
    static QStringList previewColumns() { return PreviewTableModel::columnTitles(); }
    const desktop::OrganizationPreview* preview() const { return preview_.preview(); }
    bool hasPreview() const { return preview() != nullptr; }
    bool hasPreviewItems() const { return preview_.rowCount() > 0; }
    QString movableText() const;
    QString groupText() const;
    QString skippedText() const;

    std::set<std::string> chosen() const { return preview_.chosen(); }
    void setChosen(const std::set<std::string>& names);
    int chosenCount() const { return preview_.chosenCount(); }
    QString chosenText() const;
    QString toggleAllTitle() const;
    bool canToggleAll() const;
    bool canStartApply() const;

    const std::optional<std::string>& focused() const { return focused_; }
    int focusedRow() const;
    bool hasFocused() const { return focusedRow() >= 0; }
    bool focusedChosen() const { return preview_.isChosenRow(focusedRow()); }
    bool canChooseFocused() const {
        return hasFocused() && !preview_.itemAt(focusedRow()).conflict;
    }

    HistoryTableModel* historyRows() { return &history_; }
    static QStringList historyColumns() { return HistoryTableModel::columnTitles(); }
    const std::vector<desktop::MoveBatch>& history() const { return history_.batches(); }
    bool hasHistory() const { return !history().empty(); }
    const std::optional<std::string>& historySelection() const { return historySelection_; }
    int historySelectedRow() const;
    // The selected batch while it can still be undone.
    const desktop::MoveBatch* selectedBatch() const;
    bool canUndo() const { return selectedBatch() && !busy_; }

    bool showApply() const { return showApply_; }
    QString applyTitle() const;
    static QString applyMessage();
    const std::optional<desktop::MoveBatch>& pendingRestore() const { return pendingRestore_; }
    bool hasPendingRestore() const { return pendingRestore_.has_value(); }
    QString restoreMessage() const;

    bool showIssues() const { return showIssues_; }
    const std::vector<desktop::OrganizationIssue>& issues() const { return issues_; }
    bool hasIssues() const { return !issues_.empty(); }
    // Each issue as {name, reason}, the name shown on one line.
    QVariantList issueList() const;
    bool showFolderPicker() const { return showFolderPicker_; }

    // Undoes the batch.
    bool restore(const desktop::MoveBatch& batch);
    // chooseFolder() with the path's bytes as they are.
    void chooseFolder(const std::string& path);

    bool busy() const { return busy_; }
    bool autoTidy() const { return autoTidy_.enabled(); }
    void setAutoTidy(bool on);
    bool hasNotice() const { return notice_.has_value(); }
    QString notice() const { return notice_.value_or(QString()); }
    bool warning() const { return warning_; }

public Q_SLOTS:
    // Scans the folder with the rule and folder option as they are now. False when an
    // operation runs (nothing happens then).
    Q_INVOKABLE bool scan();
    // Moves the chosen items of the preview and scans the folder again.
    Q_INVOKABLE bool apply();
    Q_INVOKABLE bool loadHistory();

    // Scans `path` instead of the current folder, on the preview page. Ignored while an
    // operation runs, so that no scan of the old folder lands on the new one.
    Q_INVOKABLE void chooseFolder(const QString& path);
    // Opens the folder picker; its choice goes to chooseFolder(), a cancel changes nothing.
    Q_INVOKABLE void openFolderPicker();

    Q_INVOKABLE void setRowChosen(int row, bool chosen);
    // "全选可移动项" or "取消全选".
    Q_INVOKABLE void toggleAll();
    // Focuses the row, or nothing for -1.
    Q_INVOKABLE void focusRow(int row);
    Q_INVOKABLE void moveFocus(int delta);
    // Shows the focused item in the file manager.
    Q_INVOKABLE void revealFocused();
    // Opens the folder in the file manager.
    Q_INVOKABLE void openFolder();

    Q_INVOKABLE void selectHistoryRow(int row);
    Q_INVOKABLE void moveHistorySelection(int delta);

    Q_INVOKABLE void requestApply();
    Q_INVOKABLE void confirmApply();
    Q_INVOKABLE void dismissApply();
    // Asks to undo the selected batch.
    Q_INVOKABLE void requestRestore();
    Q_INVOKABLE void confirmRestore();
    Q_INVOKABLE void dismissRestore();
    Q_INVOKABLE void openIssues();
    Q_INVOKABLE void closeIssues();

Q_SIGNALS:
    void folderChanged();
    void pageChanged();
    void ruleChanged();
    void includeFoldersChanged();
    void previewChanged();
    void chosenChanged();
    void focusedChanged();
    void historyChanged();
    void historySelectionChanged();
    void applyConfirmationChanged();
    void pendingRestoreChanged();
    void showIssuesChanged();
    void issuesChanged();
    void showFolderPickerChanged();
    void busyChanged();
    void autoTidyChanged();
    void noticeChanged();
    void warningChanged();
    // An operation admitted by perform() has finished, successfully or not.
    void operationFinished();

private:
    // Every derived value that QML reads, to compare before and after a change.
    struct Derived {
        QString chosenText, toggleAllTitle;
        bool canToggleAll = false, canStartApply = false;
        int focusedRow = -1;
        bool focusedChosen = false, canChooseFocused = false;
        int historySelectedRow = -1;
        bool canUndo = false;
        QString applyTitle;
        bool operator==(const Derived&) const = default;
    };
    Derived derived() const;
    void announce(const Derived& before);

    using Continuation = std::function<void()>;
    template <class T>
    void step(std::function<desktop::Expected<T>()> work, std::function<void(T)> then);
    bool perform(const std::function<void()>& firstStep);
    void stepFinished();
    void finish();
    void fail(const desktop::Failure& failure);
    void scanStep(std::string folder, desktop::FolderRule rule, bool includeFolders);
    void historyStep();
    void updatePreview(desktop::OrganizationPreview preview);
    void clearPreview();
    void display(const desktop::OrganizationResult& result, const QString& verb);
    void setBusy(bool busy);
    void showNotice(std::optional<QString> notice, bool warning);
    void setIssues(std::vector<desktop::OrganizationIssue> issues);
    void setShowIssues(bool show);

    DesktopViewServices services_;
    PreviewTableModel preview_;
    HistoryTableModel history_;

    std::string folder_;
    DesktopPage page_ = DesktopPage::preview;
    desktop::FolderRule rule_ = desktop::FolderRule::kind;
    bool includeFolders_ = false;
    std::optional<std::string> focused_;
    std::optional<std::string> historySelection_;
    std::optional<desktop::MoveBatch> pendingRestore_;
    bool showFolderPicker_ = false;
    bool showApply_ = false;
    bool showIssues_ = false;
    bool busy_ = false;
    std::optional<QString> notice_;
    bool warning_ = false;
    std::vector<desktop::OrganizationIssue> issues_;
    AutoTidy autoTidy_;
    // Filled by the history task, read once it has finished.
    std::shared_ptr<std::vector<desktop::OrganizationIssue>> unreadable_ =
        std::make_shared<std::vector<desktop::OrganizationIssue>>();

    QThreadPool pool_;
    QFutureWatcher<Continuation> watcher_;
};

} // namespace sorvane
