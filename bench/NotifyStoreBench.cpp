// SPDX-License-Identifier: GPL-3.0-or-later
// The notification store with a full archive (30,000 records) and two event streams of
// about 1 MB each on disk, read by the application's own reader:
//   - recomputing every derived list and counter (with the model updates);
//   - a change of the search text alone, including the model update;
//   - a typical poll (20 new events) from its start to the published rows;
//   - a poll of unchanged streams, the steady state at the default 3-second interval;
//   - the GUI thread's share of a poll when the streams are read on the store's worker, as
//     the application does, for the typical streams and for 2 x 4 MB streams;
//   - the GUI thread's share of the scheduled save, written there or on the saving worker.

#include "Pelmora/NotifyStore.h"
#include "notification-core/SegmentWriter.h"
#include "notification-core/StreamLocation.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxFileAccess.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtSavePanel.h"
#include "platform/qt/QtSettingsStorage.h"
#include "testsupport/ManualTime.h"
#include "testsupport/PrivateHome.h"
#include "testsupport/TempDir.h"
#include "testsupport/fakes/FakeSavePanel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

using namespace pelmora;
using namespace std::chrono;

namespace {

constexpr double start = 1'690'000'000;       // the first stream event, seconds since 1970
constexpr long deliveriesPerMegabyte = 9'300; // about 112 bytes per delivery pair
constexpr int appCount = 25;

std::string uuidFor(long n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-0000-4000-8000-%012lX", n & 0xFFFFFFFFL, n);
    return text;
}

// Two streams written the way the system writes them: a delivery is a record with the
// notification's UUID and its agent, then one naming the application half a second
// later; interactions go to the usage stream. Each stream is one file that grows.
class Streams {
public:
    Streams(const platform::FileAccess& files, std::string home)
        : files_(files), home_(std::move(home)) {}

    void add(long deliveries) {
        for (long i = 0; i < deliveries; ++i, ++count_) {
            const double t = start + 30.0 * double(count_);
            const std::string app = "org.example.app" + std::to_string(count_ % appCount);
            delivery_.append(
                RecordBody().text(1, uuidFor(count_)).text(2, "usernotificationsd").number(3, t));
            delivery_.append(RecordBody().text(1, app).number(2, t + 0.5));
            // Three interactions for every two deliveries.
            usage_.append(
                RecordBody().text(1, uuidFor(count_)).text(2, app).varint(3, 1).number(4, t + 4));
            if (count_ % 2 == 0)
                usage_.append(RecordBody()
                                  .text(1, uuidFor(count_))
                                  .text(2, app)
                                  .varint(3, 2)
                                  .number(4, t + 9));
        }
    }

    void write() {
        bytes_ = write("Notification.Delivery", delivery_) + write("Notification.Usage", usage_);
    }
    // The size of both streams on disk.
    std::size_t bytes() const { return bytes_; }

private:
    std::size_t write(const std::string& stream, const SegmentWriter& writer) {
        const std::string folder = pelmora::streamFolder(home_, stream);
        files_.createFolders(folder);
        writer.write(files_, folder + "/0000000000000001");
        return writer.contents().size();
    }

    const platform::FileAccess& files_;
    std::string home_;
    long count_ = 0;
    SegmentWriter delivery_, usage_;
    std::size_t bytes_ = 0;
};

struct World {
    testsupport::TempDir dir{"store-bench"};
    testsupport::ManualTime time{Timestamp(seconds(long(start) + 30L * 2 * deliveriesPerMegabyte))};
    platform::LinuxLocale locale{"zh_CN"};
    platform::LinuxDesktopEntries entries{{}, "zh_CN"};
    platform::LinuxWorkspace workspace;
    testsupport::FakeSavePanel savePanel;
    platform::QtClipboard clipboard;
    platform::QtSettingsStorage preferences{"PelmoraBench", "PelmoraBench"};
    platform::LinuxFileAccess files;
    BiomeReader::Environment environment{files, time, dir.str() + "/home"};
    StreamReaderSource reader{environment};
    Streams streams;
    std::unique_ptr<NotifyStore> store;

    explicit World(long megabytesPerStream = 1, bool readOnWorker = false,
                   bool saveOnWorker = false)
        : streams(files, dir.str() + "/home") {
        // An archive of 30,000 records: older history beyond what the streams still hold.
        HistoryFile archive;
        for (long i = 0; i < 30'000; ++i) {
            const Timestamp t = Timestamp(seconds(long(start) - 60 * (i + 1)));
            archive.records.emplace_back(
                "d|old-" + std::to_string(i), 0, "org.example.app" + std::to_string(i % appCount),
                "App " + std::to_string(i % appCount), uuidFor(1'000'000 + i), "usernotificationsd",
                NotificationRecord::Kind::delivered(), t, t);
        }
        const std::string archivePath = dir.str() + "/Pelmora/history.json";
        HistoryStore::save(archive, archivePath, files);
        streams.add(deliveriesPerMegabyte * megabytesPerStream);
        streams.write();
        store = std::make_unique<NotifyStore>(
            StoreServices{time, time, locale, entries, workspace, savePanel, clipboard, preferences,
                          files, reader, archivePath, readOnWorker, saveOnWorker},
            false);
        store->pollOnce();
        waitForPoll();
    }

    // Runs the GUI thread's event loop until the poll has been published.
    void waitForPoll() {
        while (store->isPolling())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

void RecomputeEverything(benchmark::State& state) {
    World w;
    w.store->setSearchText("app1");
    for (auto _ : state)
        w.store->recomputeDerived();
    state.counters["records"] = double(w.store->recordCount());
    state.counters["rows"] = double(w.store->filteredCount());
}
BENCHMARK(RecomputeEverything)->Unit(benchmark::kMillisecond);

// Searching alternately for `narrow` and for `wide`, one change an iteration.
void searchBackAndForth(benchmark::State& state, const char* wide, const char* narrow) {
    World w;
    bool toNarrow = false;
    for (auto _ : state) {
        toNarrow = !toNarrow;
        w.store->setSearchText(toNarrow ? narrow : wide);
    }
    state.counters["records"] = double(w.store->recordCount());
}

// Typing one more character and taking it back: "app1" (11 of 25 applications) and
// "app12" (1 of 25).
void SearchKeystroke(benchmark::State& state) {
    searchBackAndForth(state, "app1", "app12");
}
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond);

// The worst step: from every record to a few and back.
void SearchAllToFew(benchmark::State& state) {
    searchBackAndForth(state, "", "app12");
}
BENCHMARK(SearchAllToFew)->Unit(benchmark::kMillisecond);

// 20 new events (8 deliveries, 12 interactions) appended to the streams, then one poll. Each
// stream is one growing file of about 1 MB, so both are decoded again.
void TypicalPoll(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        state.PauseTiming();
        w.time.advance(milliseconds(0)); // what the last poll left to free later
        w.streams.add(8);                // 8 deliveries and 12 interactions
        w.streams.write();
        w.time.advance(seconds(3));
        state.ResumeTiming();
        w.store->pollOnce();
    }
    state.counters["streamBytes"] = double(w.streams.bytes());
    state.counters["records"] = double(w.store->recordCount());
}
BENCHMARK(TypicalPoll)->Unit(benchmark::kMillisecond);

// Unchanged streams: what one poll costs every 3 seconds in the steady state.
void SteadyPoll(benchmark::State& state) {
    World w;
    timespec begin{}, end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &begin);
    for (auto _ : state) {
        w.store->pollOnce();
        w.time.advance(milliseconds(0)); // what the poll left to free later
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    const double cpuMs =
        double(end.tv_sec - begin.tv_sec) * 1e3 + double(end.tv_nsec - begin.tv_nsec) / 1e6;
    // Percent of one core at one poll per 3 seconds.
    state.counters["cpuPercentAt3s"] = cpuMs / double(state.iterations()) / 3000.0 * 100.0;
    state.counters["streamBytes"] = double(w.streams.bytes());
}
BENCHMARK(SteadyPoll)->Unit(benchmark::kMillisecond);

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// 20 new events, then one poll whose read runs on the store's worker. The reported time is
// the GUI thread's CPU time from the start of the poll to its published rows (starting the
// read, merging, publishing, and the event loop's own work meanwhile); wallMs is the whole
// poll as the user waits for it. Argument: megabytes per stream (1: the typical poll; 4:
// the 8 MB stress poll).
void GuiThreadShareOfPoll(benchmark::State& state) {
    World w(state.range(0), true);
    double wallMs = 0;
    for (auto _ : state) {
        w.streams.add(8);
        w.streams.write();
        w.time.advance(seconds(3));
        const auto wallStart = steady_clock::now();
        const double cpuStart = threadCpuMs();
        w.store->pollOnce();
        w.waitForPoll();
        const double gui = threadCpuMs() - cpuStart;
        wallMs += duration<double, std::milli>(steady_clock::now() - wallStart).count();
        state.SetIterationTime(gui / 1e3);
    }
    state.counters["wallMs"] = wallMs / double(state.iterations());
    state.counters["streamBytes"] = double(w.streams.bytes());
    state.counters["records"] = double(w.store->recordCount());
}
BENCHMARK(GuiThreadShareOfPoll)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The scheduled save 3 seconds after a changing poll, as the GUI thread sees it: the
// whole archive encoded and written there (argument 0), or a snapshot handed to the
// store's saving worker (1; the worker's write is waited for outside the measurement).
void GuiThreadShareOfSave(benchmark::State& state) {
    const bool onWorker = state.range(0) != 0;
    World w(1, true, onWorker);
    for (auto _ : state) {
        state.PauseTiming();
        w.streams.add(8);
        w.streams.write();
        w.store->pollOnce();
        w.waitForPoll();
        state.ResumeTiming();
        w.time.advance(seconds(3)); // the save timer fires
        state.PauseTiming();
        w.store->shutdown(); // waits for the worker's write (nothing left to write)
        state.ResumeTiming();
    }
    state.counters["records"] = double(w.store->recordCount());
}
BENCHMARK(GuiThreadShareOfSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// For comparison: the stream reader's own share of a poll (every file decoded and
// every record normalized, as at every poll).
void ReadStreams(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        auto read = w.reader.fetchAllEvents();
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(ReadStreams)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
