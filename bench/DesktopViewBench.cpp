// SPDX-License-Identifier: GPL-3.0-or-later
// Sorvane's window with a folder of 10,000 files:
//   PreviewRows      the GUI thread's share of showing a 10,000-item scan: the table
//                    model's rows inserted and every movable item ticked, beside a plain
//                    copy of the items (the yardstick).
//   ToggleAll        "取消全选" and "全选可移动项" over 10,000 rows.
//   Operation/...    scan, apply (with its rescan) and undo (with the history reread)
//                    through the view, as the window runs them: the wall time, and in
//                    the counter max_gui_stall_ms the longest time the GUI thread did
//                    not answer a 5 ms timer while the operation ran.
//   ScrollFrame      one frame of the 10,000-row preview table after scrolling it by
//                    a page, rendered offscreen by Qt Quick's software renderer.

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Sorvane/DesktopView.h"
#include "Sorvane/DesktopWindow.h"
#include "platform/UniqueFd.h"
#include "platform/linux/LinuxFileTypes.h"
#include "platform/linux/LinuxLocale.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/TempDir.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using sorvane::DesktopView;

constexpr int fileCount = 10'000;
const char* const extensions[] = {"pdf", "png",  "jpg", "mp4", "mp3",
                                  "zip", "docx", "txt", "dmg", "xyz"};

struct Desktop {
    testsupport::TempDir dir{"sorvane-bench"};
    fs::path root = dir.make("Desktop");
    // The organizer works on its own thread with its own locale, as in the program.
    platform::LinuxLocale organizerLocale{"zh_CN"};
    std::shared_ptr<platform::LinuxLocale> locale =
        std::make_shared<platform::LinuxLocale>("zh_CN");
    platform::LinuxFileTypes fileTypes;
    platform::SystemClock clock;
    std::shared_ptr<const desktop::Organizer> organizer = std::make_shared<desktop::Organizer>(
        dir.path() / "History", desktop::OrganizerServices{organizerLocale, fileTypes, clock});

    Desktop() {
        for (int i = 0; i < fileCount; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s %05d.%s", i % 50 == 0 ? "Screenshot" : "file", i,
                          extensions[i % std::size(extensions)]);
            const platform::UniqueFd fd(
                ::open((root / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            if (!fd || ::write(fd.get(), "x", 1) != 1)
                throw std::runtime_error("cannot create " + std::string(name));
        }
    }

    sorvane::DesktopViewServices services() const {
        sorvane::DesktopViewServices s;
        s.organizer = organizer;
        s.locale = locale;
        s.folder = root.string();
        s.homePath = dir.str();
        return s;
    }
};

Desktop& desktopFolder() {
    static Desktop desktop;
    return desktop;
}

// Runs one operation of the view to its end; the longest gap between two ticks of a
// 5 ms timer on the GUI thread meanwhile, in milliseconds.
template <class Start> double runMeasured(DesktopView& view, Start start) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    testsupport::SignalWaiter finished(&view, &DesktopView::operationFinished);
    clock.start();
    ticker.start();
    if (!start() || !finished.waitFor(1, std::chrono::minutes(2)))
        throw std::runtime_error("the operation did not finish");
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

void BM_PreviewRows(benchmark::State& state) {
    Desktop& d = desktopFolder();
    const auto scanned = d.organizer->preview(d.root.string(), desktop::FolderRule::kind, false);
    if (!scanned)
        throw std::runtime_error("scan failed");
    const bool yardstick = state.range(0) == 0;
    for (auto _ : state) {
        if (yardstick) {
            auto copy = std::make_shared<desktop::OrganizationPreview>(*scanned);
            benchmark::DoNotOptimize(copy);
            continue;
        }
        sorvane::PreviewTableModel model(d.locale);
        model.setPreview(std::make_shared<const desktop::OrganizationPreview>(*scanned));
        model.setChosen(model.movable());
        benchmark::DoNotOptimize(model.chosenCount());
    }
    state.SetLabel(yardstick ? "copy of the items" : "model rows and choice");
}
BENCHMARK(BM_PreviewRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ToggleAll(benchmark::State& state) {
    Desktop& d = desktopFolder();
    DesktopView view(d.services());
    runMeasured(view, [&] { return view.scan(); });
    for (auto _ : state) {
        view.toggleAll();
        view.toggleAll();
    }
    if (view.chosenCount() != fileCount)
        throw std::runtime_error("the choice did not come back");
}
BENCHMARK(BM_ToggleAll)->Unit(benchmark::kMillisecond);

void BM_Operation(benchmark::State& state) {
    Desktop& d = desktopFolder();
    DesktopView view(d.services());
    double scanStall = 0, applyStall = 0, undoStall = 0;
    for (auto _ : state) {
        scanStall = std::max(scanStall, runMeasured(view, [&] { return view.scan(); }));
        applyStall = std::max(applyStall, runMeasured(view, [&] { return view.apply(); }));
        if (view.notice() != QStringLiteral("已移动 10000 项。"))
            throw std::runtime_error("apply: " + view.notice().toStdString());
        view.setPage(sorvane::DesktopPage::history);
        if (!testsupport::waitUntil([&] { return !view.busy(); }, std::chrono::minutes(1)))
            throw std::runtime_error("the history did not load");
        view.selectHistoryRow(0);
        undoStall = std::max(undoStall, runMeasured(view, [&] {
                                 view.requestRestore();
                                 view.confirmRestore();
                                 return view.busy();
                             }));
        if (view.notice() != QStringLiteral("已恢复 10000 项。"))
            throw std::runtime_error("undo: " + view.notice().toStdString());
        view.setPage(sorvane::DesktopPage::preview);
    }
    state.counters["scan_max_gui_stall_ms"] = scanStall;
    state.counters["apply_max_gui_stall_ms"] = applyStall;
    state.counters["undo_max_gui_stall_ms"] = undoStall;
}
BENCHMARK(BM_Operation)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ScrollFrame(benchmark::State& state) {
    Desktop& d = desktopFolder();
    DesktopView view(d.services());
    runMeasured(view, [&] { return view.scan(); });
    kestrum::setupWindowStyle();
    kestrum::qmltest::QmlHarness qml;
    if (!qml.createFromUrl(sorvane::mainWindowUrl(), {990, 720},
                           {{QStringLiteral("view"), QVariant::fromValue(&view)}}))
        throw std::runtime_error(qml.warningText().toStdString());
    QQuickItem* table =
        kestrum::qmltest::findByObjectName(qml.window()->contentItem(), "tableView");
    if (!table)
        throw std::runtime_error("no table");
    qml.grab();
    double y = 0;
    const double end = table->property("contentHeight").toDouble() - table->height();
    for (auto _ : state) {
        y = y + table->height() > end ? 0 : y + table->height();
        table->setProperty("contentY", y);
        benchmark::DoNotOptimize(qml.grab());
    }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
