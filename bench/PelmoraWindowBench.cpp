// SPDX-License-Identifier: GPL-3.0-or-later
// Pelmora's main window over a full archive (30,000 records), offscreen, everything on
// the GUI thread as in the program:
//   - opening the window until its first frame is drawn;
//   - one keystroke in the search ("app1" ⇄ "app12") until the next frame;
//   - a poll that brings 20 new records until the next frame;
//   - the open window left alone: CPU time per second of wall time (the status dot's
//     pulse is the only thing that moves).
// The store's own share of the keystroke and the poll is in NotifyStoreBench.

#include "KestrumUI/QmlEngineSetup.h"
#include "KestrumUI/tests/QmlHarness.h"
#include "Pelmora/MainWindow.h"
#include "Pelmora/tests/StoreWorld.h"
#include "testsupport/PrivateHome.h"
#include "testsupport/fakes/FakeWorkspace.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>

using namespace storeworld;

namespace {

constexpr int archiveSize = 30'000;
constexpr int appCount = 25;

NotificationRecord numbered(long n, Timestamp at) {
    const std::string app = "org.example.app" + std::to_string(n % appCount);
    return NotificationRecord("d|" + std::to_string(n), 0, app,
                              "App " + std::to_string(n % appCount), "", "usernotificationsd",
                              NotificationRecord::Kind::delivered(), at, at);
}

struct Bench {
    World world;
    std::unique_ptr<pelmora::NotifyStore> store;
    testsupport::FakeWorkspace workspace;
    std::unique_ptr<pelmora::MainWindow> controller;
    long next = 0;

    Bench() {
        for (; next < archiveSize; ++next)
            world.events.streams.events.push_back(
                numbered(next, local(2023, 11, 15, 9) - std::chrono::minutes(next)));
        store = std::make_unique<pelmora::NotifyStore>(world.services(), false);
        store->pollOnce();
        controller = std::make_unique<pelmora::MainWindow>(pelmora::MainWindowServices{
            *store, workspace, world.locale, nullptr, QStringLiteral("/tmp")});
    }

    QObject* open(kestrum::qmltest::QmlHarness& qml) {
        kestrum::setupWindowEngine(qml.engine());
        return qml.createFromUrl(
            pelmora::mainWindowUrl(), {1080, 720},
            {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}});
    }
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void OpenWindowToFirstFrame(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        // Tearing the window down again is not part of opening it.
        kestrum::qmltest::QmlHarness qml;
        QElapsedTimer timer;
        timer.start();
        if (!b.open(qml) || !qml.waitForFrame())
            state.SkipWithError("the window did not open");
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["records"] = double(b.store->recordCount());
}
BENCHMARK(OpenWindowToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void SearchKeystrokeToFrame(benchmark::State& state) {
    Bench b;
    kestrum::qmltest::QmlHarness qml;
    b.open(qml);
    qml.waitForFrame();
    bool longer = false;
    double storeNs = 0;
    for (auto _ : state) {
        longer = !longer;
        QElapsedTimer timer;
        timer.start();
        b.store->setSearchText(longer ? "app12" : "app1");
        storeNs += double(timer.nsecsElapsed());
        qml.waitForFrame();
    }
    state.counters["records"] = double(b.store->recordCount());
    // The store's filtering and the views' handling of the list's signals, up to the
    // point where the frame is drawn.
    state.counters["signalMs"] = storeNs / 1e6 / double(state.iterations());
}
BENCHMARK(SearchKeystrokeToFrame)->Unit(benchmark::kMillisecond);

void PollOf20ToFrame(benchmark::State& state) {
    Bench b;
    kestrum::qmltest::QmlHarness qml;
    b.open(qml);
    qml.waitForFrame();
    double pollNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.world.time.advance(std::chrono::seconds(3));
        auto& events = b.world.events.streams.events;
        for (int i = 0; i < 20; ++i, ++b.next)
            events.insert(events.begin(),
                          numbered(b.next, b.world.time.now() - std::chrono::seconds(20 - i)));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        b.store->pollOnce();
        pollNs += double(timer.nsecsElapsed());
        qml.waitForFrame();
    }
    state.counters["records"] = double(b.store->recordCount());
    // The poll itself (reading, merging, publishing the rows), and so by difference the
    // views' share up to the frame.
    state.counters["pollMs"] = pollNs / 1e6 / double(state.iterations());
}
BENCHMARK(PollOf20ToFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// Percent of one core while the window stands open for two seconds with nothing
// changing. Argument 1: connected, so the status dot pulses; 0: access denied, so
// nothing at all moves.
void IdleWindow(benchmark::State& state) {
    Bench b;
    if (state.range(0) == 0) {
        b.world.events.failure = 257;
        b.store->pollOnce();
    }
    kestrum::qmltest::QmlHarness qml;
    b.open(qml);
    qml.waitForFrame();
    double percent = 0;
    int frames = 0;
    QObject::connect(
        qml.window(), &QQuickWindow::afterRendering, qml.window(), [&frames] { ++frames; },
        Qt::DirectConnection);
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        const double before = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        loop.exec();
        percent = (cpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9) * 100;
    }
    state.counters["cpuPercent"] = percent;
    state.counters["framesIn2s"] = frames;
}
BENCHMARK(IdleWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::PrivateHome home;
    QGuiApplication app(argc, argv);
    kestrum::setupApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
