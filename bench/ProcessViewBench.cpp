// SPDX-License-Identifier: GPL-3.0-or-later
// The window's model work with 1,500 processes, on the GUI thread, without the repaint:
// applying a refreshed snapshot, re-sorting by a column, and one keystroke in the search.
// Snapshots are made by a fake sampler: a desktop's mix of names and paths, where each
// refresh ends a few processes, starts a few and changes every CPU figure.

#include "Vantrel/ProcessView.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/qt/QtTimerSource.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using processcore::ProcessRow;
using processcore::ProcessSnapshot;
using vantrel::PreparedSample;
using vantrel::ProcessView;

constexpr int processCount = 1500;

const char* const programs[] = {"firefox-esr",
                                "Web Content",
                                "chromium",
                                "code",
                                "node",
                                "python3",
                                "bash",
                                "zsh",
                                "ssh-agent",
                                "pipewire",
                                "wireplumber",
                                "kwin_x11",
                                "plasmashell",
                                "kdeconnectd",
                                "baloo_file",
                                "syncthing",
                                "dbus-daemon",
                                "gvfsd",
                                "Isolated Web Co",
                                "文档同步助手",
                                "Électron",
                                "rust-analyzer",
                                "clangd",
                                "java"};

class FakeDesktop {
public:
    FakeDesktop() {
        for (int i = 0; i < processCount; ++i)
            rows_.push_back(newProcess());
    }

    // The next refresh. Busy: 1 % of the processes end and as many start; every CPU
    // figure and some memory figures change. Idle: nothing starts or ends, and the
    // figures jitter below what the table shows (as sleeping processes do).
    ProcessSnapshot next() {
        if (!idle)
            for (int i = 0; i < processCount / 100; ++i)
                rows_[random_() % rows_.size()] = newProcess();
        std::uniform_real_distribution<double> cpu(0, 30);
        std::uniform_real_distribution<double> jitter(0, 0.04);
        for (ProcessRow& row : rows_) {
            row.cpu = idle ? jitter(random_) : cpu(random_);
            if (random_() % 4 == 0)
                row.memory += idle ? 8 : 4096;
        }
        ProcessSnapshot snapshot;
        snapshot.rows = rows_;
        snapshot.systemCPU = cpu(random_);
        snapshot.timestamp =
            std::chrono::system_clock::time_point(std::chrono::seconds(tick_ += 2));
        return snapshot;
    }

    bool idle = false;

private:
    ProcessRow newProcess() {
        const int program = int(random_() % std::size(programs));
        ProcessRow row;
        row.id = {nextPid_++, 1000 + std::uint64_t(nextPid_), 0};
        row.parentPID = 1;
        row.name = programs[program];
        // A few hundred distinct executables, as on a real desktop.
        row.path = "/usr/lib/";
        row.path += programs[program];
        row.path += '/';
        row.path += std::to_string(random_() % 12);
        row.path += "/bin/";
        row.path += programs[program];
        row.isForegroundApp = random_() % 40 == 0;
        row.isApplication = row.isForegroundApp;
        row.memory = std::int64_t(random_() % 400) << 20;
        row.canEnd = true;
        return row;
    }

    std::mt19937 random_{1500};
    std::vector<ProcessRow> rows_;
    std::int32_t nextPid_ = 300;
    long long tick_ = 1'700'000'000;
};

struct Window {
    std::shared_ptr<const platform::Locale> locale =
        std::make_shared<platform::LinuxLocale>("zh_CN");
    FakeDesktop desktop;
    std::unique_ptr<ProcessView> view;

    explicit Window(bool idle = false) {
        desktop.idle = idle;
        vantrel::ProcessViewServices services;
        services.locale = locale;
        services.timers = std::make_shared<platform::QtTimerSource>();
        services.homePath = "/home/ada";
        view = std::make_unique<ProcessView>(std::move(services));
        view->setScope(vantrel::Scope::all);
        view->apply(prepared());
        view->apply(prepared());
    }
    // What the sampling thread hands over.
    PreparedSample prepared() { return vantrel::prepare(desktop.next(), *locale); }
};

// Argument 0: a busy desktop, 1: an idle one. The counters are what a view attached to
// the model would have to handle per refresh: rows announced as changed, layout changes.
void BM_ApplySnapshot(benchmark::State& state) {
    Window window(state.range(0) == 1);
    vantrel::ProcessTableModel* model = window.view->rows();
    long long changedRows = 0, layouts = 0;
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         changedRows += last.row() - first.row() + 1;
                     });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    for (auto _ : state) {
        state.PauseTiming();
        PreparedSample next = window.prepared();
        state.ResumeTiming();
        window.view->apply(std::move(next));
    }
    state.SetLabel(state.range(0) == 1 ? "idle" : "busy");
    state.counters["rows"] = model->rowCount();
    state.counters["changedRows"] =
        benchmark::Counter(double(changedRows), benchmark::Counter::kAvgIterations);
    state.counters["layouts"] =
        benchmark::Counter(double(layouts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplySnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Off the GUI thread, for comparison: ranking the names and paths of one snapshot.
void BM_PrepareSnapshotOnSamplingThread(benchmark::State& state) {
    Window window;
    for (auto _ : state) {
        state.PauseTiming();
        ProcessSnapshot next = window.desktop.next();
        state.ResumeTiming();
        benchmark::DoNotOptimize(vantrel::prepare(std::move(next), *window.locale));
    }
}
BENCHMARK(BM_PrepareSnapshotOnSamplingThread)->Unit(benchmark::kMillisecond);

// A click on a column's header: each iteration flips the direction of that column.
void BM_Resort(benchmark::State& state) {
    Window window;
    const int column = int(state.range(0));
    window.view->sortBy(column);
    for (auto _ : state)
        window.view->sortBy(column);
    state.SetLabel(vantrel::ProcessView::columnTitles().at(column).toStdString());
}
BENCHMARK(BM_Resort)->DenseRange(0, vantrel::columnCount - 1)->Unit(benchmark::kMillisecond);

// Typing "web c" and deleting it again, one keystroke per iteration.
void BM_SearchKeystroke(benchmark::State& state) {
    Window window;
    const QStringList typed = {"w", "we", "web", "web ", "web c", "web ", "web", "we", "w", ""};
    std::size_t at = 0;
    for (auto _ : state) {
        window.view->setSearch(typed[qsizetype(at)]);
        at = (at + 1) % std::size_t(typed.size());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
