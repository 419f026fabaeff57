// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ProcessView: the state and the operations of Vantrel's window. The QML window only
// presents it: every text that depends on the state, every enabled flag and every
// action is here, where a test can check it without pixels.
//
// Sampling runs off the GUI thread: refresh() hands the sampler (and the query of the
// desktop's running applications) to a private one-thread pool and returns; when the
// snapshot is ready, the GUI thread applies it: the listed rows go to the table model
// as inserts, removals, changes and at most one layout change, the figures and the
// trend follow, and new application bundles get their icon once. refresh() while one
// runs does nothing, so the sampling loop, the refresh button and the end procedure
// never overlap.
//
// While the pointer is over the list or a key was pressed in it within the last two
// seconds (holdOrder()), a refresh keeps the rows that stay in their places (their
// figures still change) and puts new rows after the row they follow in the sorted
// order; the order catches up when the hold ends. Choosing a row and sorting by a
// column act at once.
//
// Every property notifies only when its value really changed.

#include "ProcessCore/EndProcedure.h"
#include "ProcessCore/ProcessTypes.h"
#include "Vantrel/ProcessList.h"
#include "Vantrel/ProcessTableModel.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/ProcessSource.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// One point of the CPU trend.
struct TrendPoint {
    std::chrono::system_clock::time_point timestamp;
    double value = 0; // percent
    bool operator==(const TrendPoint&) const = default;
};

// What the window works with. Everything but `iconFor` and `copyText` may be shared
// with other threads.
struct ProcessViewServices {
    // One sample of the process table. Called on the sampling thread, one call at a time.
    std::function<processcore::ProcessSnapshot(const processcore::ApplicationMap&)> sample;
    // The desktop's running applications: read on the sampling thread before each sample,
    // and asked for an application's quit request by the end procedure. May be null.
    std::shared_ptr<platform::RunningApplications> applications;
    // The process table as the end procedure re-reads and signals it.
    std::shared_ptr<const platform::ProcessSource> processes;
    std::shared_ptr<const platform::Locale> locale;
    std::shared_ptr<platform::Workspace> workspace;
    // The two-second rhythm and the end procedure's waits, on the GUI thread.
    std::shared_ptr<platform::TimerSource> timers;
    // The icon of an application bundle, or nothing when it has none. GUI thread; asked
    // once per bundle path.
    std::function<std::optional<QUrl>(const std::string& bundlePath)> iconFor;
    // Puts plain text on the clipboard.
    std::function<void(const QString&)> copyText;
    // Shown as "~" at the start of paths.
    QString homePath;
};

class ProcessView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program creates its one ProcessView")

    Q_PROPERTY(vantrel::ProcessTableModel* rows READ rows CONSTANT)
    Q_PROPERTY(int listedCount READ listedCount NOTIFY listedCountChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY placeholderChanged)
    Q_PROPERTY(bool showsNoMatch READ showsNoMatch NOTIFY placeholderChanged)

    Q_PROPERTY(int scope READ scopeIndex WRITE setScopeIndex NOTIFY scopeChanged)
    Q_PROPERTY(QStringList scopeLabels READ scopeLabels CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool canClearSearch READ canClearSearch NOTIFY searchChanged)
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY sortOrderChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortOrderChanged)
    Q_PROPERTY(QStringList columnTitles READ columnTitles CONSTANT)

    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(bool hasSelected READ hasSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString footerTitle READ footerTitle NOTIFY footerTitleChanged)
    Q_PROPERTY(QString footerDetail READ footerDetail NOTIFY footerDetailChanged)
    Q_PROPERTY(bool canReveal READ canReveal NOTIFY canRevealChanged)
    Q_PROPERTY(bool canEnd READ canEnd NOTIFY canEndChanged)

    Q_PROPERTY(QString systemCPUText READ systemCPUText NOTIFY systemCPUTextChanged)
    Q_PROPERTY(
        QString applicationCountText READ applicationCountText NOTIFY applicationCountTextChanged)
    Q_PROPERTY(
        QString backgroundCountText READ backgroundCountText NOTIFY backgroundCountTextChanged)
    Q_PROPERTY(QString memoryTotalText READ memoryTotalText NOTIFY memoryTotalTextChanged)
    Q_PROPERTY(QVariantList trendPoints READ trendPoints NOTIFY trendChanged)

    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY pausedChanged)
    Q_PROPERTY(bool loginItemsAvailable READ loginItemsAvailable CONSTANT)
    Q_PROPERTY(QString pauseSymbol READ pauseSymbol NOTIFY pausedChanged)
    Q_PROPERTY(bool updating READ updating NOTIFY updatingChanged)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY updatingChanged)

    Q_PROPERTY(bool hasTermination READ hasTermination NOTIFY terminationChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY terminationChanged)
    Q_PROPERTY(QString confirmationAction READ confirmationAction NOTIFY terminationChanged)
    Q_PROPERTY(bool ending READ ending NOTIFY endingChanged)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool warning READ warning NOTIFY warningChanged)

    Q_PROPERTY(QVariantMap icons READ iconsMap NOTIFY iconsChanged)

public:
    static constexpr std::size_t trendCapacity = 30;
    static constexpr std::chrono::milliseconds interval{2000};
    static constexpr std::chrono::milliseconds holdTime{2000};

    explicit ProcessView(ProcessViewServices services, QObject* parent = nullptr);
    ~ProcessView() override;

    ProcessTableModel* rows() { return &model_; }

    // The latest snapshot, absent before the first one arrived.
    const std::shared_ptr<const PreparedSample>& sample() const { return sample_; }
    const std::vector<std::size_t>& listed() const { return listed_; }
    int listedCount() const { return int(listed_.size()); }
    bool loading() const { return !sample_; }
    bool showsNoMatch() const { return sample_ && listed_.empty(); }

    Scope scope() const { return scope_; }
    void setScope(Scope scope);
    int scopeIndex() const { return int(scope_); }
    void setScopeIndex(int index);
    static QStringList scopeLabels();
    const QString& search() const { return search_; }
    void setSearch(const QString& search);
    bool canClearSearch() const { return !search_.isEmpty(); }
    const SortOrder& sortOrder() const { return sortOrder_; }
    void setSortOrder(SortOrder order);
    int sortColumn() const { return int(sortOrder_.front().column); }
    bool sortAscending() const { return sortOrder_.front().ascending; }
    static QStringList columnTitles() { return ProcessTableModel::columnTitles(); }

    const std::optional<processcore::ProcessIdentity>& selection() const { return selection_; }
    void setSelection(std::optional<processcore::ProcessIdentity> selection);
    // The selected row while it is listed.
    const processcore::ProcessRow* selected() const;
    int selectedRow() const { return selectedRow_; }
    bool hasSelected() const { return selectedRow_ >= 0; }
    QString footerTitle() const;
    QString footerDetail() const;
    bool canReveal() const;
    bool canEnd() const;

    QString systemCPUText() const;
    QString applicationCountText() const;
    QString backgroundCountText() const;
    QString memoryTotalText() const;
    const std::deque<TrendPoint>& trend() const { return trend_; }
    // The trend for the chart: x from 0 (oldest) to 1 (newest) by time, y from 0 to 1
    // for 0–100 %.
    QVariantList trendPoints() const;

    bool paused() const { return paused_; }
    void setPaused(bool paused);
    QString pauseTitle() const;
    QString pauseSymbol() const;
    bool updating() const { return updating_; }
    bool canRefresh() const { return !updating_; }

    const std::optional<processcore::Termination>& termination() const { return termination_; }
    bool hasTermination() const { return termination_.has_value(); }
    QString confirmationMessage() const;
    QString confirmationAction() const;
    bool ending() const { return ending_; }
    bool hasNotice() const { return notice_.has_value(); }
    QString notice() const { return notice_.value_or(QString()); }
    bool warning() const { return warning_; }

    // Application icons by bundle path.
    const QHash<QString, QUrl>& icons() const { return icons_; }
    QVariantMap iconsMap() const;

    // Refreshes once; `done` runs when the snapshot has been applied, or at once when a
    // refresh is already running (which then counts as this one). False in that case.
    bool refresh(std::function<void()> done);

    // The GUI thread's share of a refresh: shows a prepared snapshot. refresh() calls it
    // with what the sampling thread prepared; benchmarks call it to time exactly that.
    void apply(PreparedSample prepared);

    // Whether the window can be seen (not minimised, not wholly covered). While it
    // cannot, the sampling loop goes on (the trend keeps its points, and CPU figures
    // their previous reading) but its snapshots are not shown: the newest waits, and is
    // shown when the window can be seen again. Refreshes asked for otherwise are shown
    // at once.
    void setVisibleOnScreen(bool visible);

public Q_SLOTS:
    // Starts the sampling loop: a refresh now and every two seconds after the previous
    // one, until paused.
    void start();
    Q_INVOKABLE bool refresh() { return refresh({}); }
    Q_INVOKABLE void togglePaused() { setPaused(!paused_); }
    Q_INVOKABLE void clearSearch() { setSearch({}); }
    Q_INVOKABLE void sortBy(int column);
    // Selects the listed row, or nothing for -1.
    Q_INVOKABLE void selectRow(int row);
    // Moves the selection by `delta` rows (from the top when nothing is selected).
    Q_INVOKABLE void moveSelection(int delta);
    // Opens or closes the application of the listed row (the 应用 scope's tree).
    Q_INVOKABLE void toggleExpanded(int row);
    // Opens or closes an application's row; nothing when it already is so.
    Q_INVOKABLE void setExpanded(int row, bool open);
    // The pointer moved over the list or a key was pressed in it: rows keep their places
    // for the next two seconds.
    Q_INVOKABLE void holdOrder();
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void copyPath();
    Q_INVOKABLE void openLoginItems();
    // Whether the desktop has autostart settings to open; the button is hidden otherwise.
    bool loginItemsAvailable() const;
    // Asks for confirmation to end the selected row ("结束任务", or "强制结束" with force).
    Q_INVOKABLE void requestEnd(bool force);
    Q_INVOKABLE void confirmTermination();
    Q_INVOKABLE void dismissTermination();

Q_SIGNALS:
    // A snapshot was applied (every refresh; not a property's notification).
    void sampleChanged();
    void listedCountChanged();
    void placeholderChanged();
    void scopeChanged();
    void searchChanged();
    void sortOrderChanged();
    void selectedRowChanged();
    void selectedChanged();
    void footerTitleChanged();
    void footerDetailChanged();
    void canRevealChanged();
    void canEndChanged();
    void systemCPUTextChanged();
    void applicationCountTextChanged();
    void backgroundCountTextChanged();
    void memoryTotalTextChanged();
    void trendChanged();
    void pausedChanged();
    void updatingChanged();
    void terminationChanged();
    void endingChanged();
    void noticeChanged();
    void warningChanged();
    void iconsChanged();

private:
    // Every derived value that QML reads, to compare before and after a change.
    struct Shown {
        int listedCount = 0;
        bool loading = true;
        bool showsNoMatch = false;
        int selectedRow = -1;
        bool hasSelected = false;
        QString footerTitle, footerDetail;
        bool canReveal = false, canEnd = false;
        QString systemCPU, applications, background, memory;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;
    void announce(const Shown& before);

    void sampled();
    void addTrendPoint(std::chrono::system_clock::time_point at, double cpu);
    // With `keepPlaces` (a refresh while the order is held), rows that stay keep their
    // places.
    void relist(bool keepPlaces = false);
    // The summary of the selected row when it is an application's.
    const processcore::ApplicationSummary* selectedApplication() const;
    void resort();
    void updateIcons();
    void scheduleLoop();
    void loopTick();
    void setUpdating(bool updating);
    void syncEndProcedure();
    void showNotice(const QString& notice, bool warning);

    ProcessViewServices services_;
    ProcessTableModel model_;
    processcore::EndProcedure endProcedure_;

    std::shared_ptr<const PreparedSample> sample_;
    std::vector<std::size_t> listed_;
    Scope scope_ = Scope::background;
    QString search_;
    SortOrder sortOrder_ = defaultSortOrder();
    std::optional<processcore::ProcessIdentity> selection_;
    int selectedRow_ = -1;
    std::deque<TrendPoint> trend_;
    bool trendUnshown_ = false; // points that trendChanged has not announced yet
    bool paused_ = false;
    bool updating_ = false;
    std::optional<processcore::Termination> termination_;
    bool ending_ = false;
    std::optional<QString> notice_;
    bool warning_ = false;
    ProcessCounts counts_;
    std::int64_t memoryTotal_ = 0;
    QHash<QString, QUrl> icons_;
    QSet<QString> askedIcons_;
    std::vector<std::string> expanded_; // ids of the opened applications
    bool held_ = false;
    platform::TimerSource::TimerId holdTimer_ = 0;

    bool looping_ = false;
    platform::TimerSource::TimerId loopTimer_ = 0;
    // Bumped whenever the loop stops, so a refresh started by an older loop does not
    // schedule the next tick.
    std::uint64_t loopGeneration_ = 0;
    std::vector<std::function<void()>> afterRefresh_;
    bool refreshFromLoop_ = false; // the running refresh is the loop's alone
    bool visibleOnScreen_ = true;
    std::optional<PreparedSample> unshown_;

    QThreadPool pool_;
    QFutureWatcher<PreparedSample> watcher_;
};

} // namespace vantrel
