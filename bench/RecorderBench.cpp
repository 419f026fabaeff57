// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the notification recorder:
//  - CPU per notification through the rules and the stream files: a notification's call,
//    reply, and a click on every second one, written into a temporary home. "Burst":
//    1,000, 10,000 and 30,000 notifications 10 ms apart, all in one day's file (the
//    files are made durable once a second), so that a cost growing with the file shows
//    as a growing figure per notification; "spaced": 1,000 notifications 1.5 s apart
//    within one day (each one is synced as it is written). Beside them, the
//    yardsticks: the rules alone (a sink that keeps nothing) and one atomic write of a
//    day's file of 10,000 deliveries. bench/recorder_burst.sh sets these figures beside
//    those of another build.
//  - resident memory after 10,000 notifications that were never closed (the recorder
//    then remembers all of them): the process's resident set before and after, in KiB.

#include "pelmora-recorder/Recorder.h"
#include "pelmora-recorder/StreamFiles.h"
#include "platform/FileIo.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <memory>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

const Instant start{std::chrono::seconds(1'700'000'000)};
const char* const apps[] = {"Mail Client", "firefox-esr", "Chat", "Calendar", "Terminal"};
const char* const entries[] = {"org.example.Mail.desktop", "", "org.example.Chat", "", ""};

class NullSink final : public RecordSink {
public:
    void delivery(Instant, const std::string&, const std::string&, const std::string&) override {}
    void interaction(Instant, const std::string&, const std::string&, ActionCode) override {}
};

// `count` notifications `spacing` apart; every second one is clicked, none is closed.
void feed(Recorder& recorder, StreamFiles* files, int count, std::chrono::milliseconds spacing) {
    recorder.setOwner(busnames::notifications, ":1.7");
    Instant now = start;
    for (int i = 0; i < count; ++i) {
        const auto serial = std::uint32_t(i + 1);
        recorder.handle(NotifyCall{now, ":1.20", "org.freedesktop.Notifications", serial,
                                   apps[i % 5], entries[i % 5], std::int64_t(4242)});
        recorder.handle(MethodReturn{now, ":1.7", ":1.20", serial, serial});
        if (i % 2 == 0)
            recorder.handle(
                ServiceSignal{now + 1ms, ":1.7", "ActionInvoked", "us", serial, 0, "default"});
        now += spacing;
        if (files)
            files->writeDue(now);
    }
    if (files)
        files->flush(now);
}

void run(benchmark::State& state, int count, std::chrono::milliseconds spacing) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<testsupport::TempDir>("recorder-bench");
        auto files = std::make_unique<StreamFiles>(
            StreamFiles::Options{dir->str(), std::chrono::hours(24 * 30), nullptr, {}});
        auto recorder = std::make_unique<Recorder>(*files);
        state.ResumeTiming();
        feed(*recorder, files.get(), count, spacing);
        state.PauseTiming();
        if (files->droppedRecords() != 0)
            state.SkipWithError("records were dropped");
        recorder.reset();
        files.reset();
        dir.reset(); // the folder's removal is not measured
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Seconds of CPU per notification.
    state.counters["perNotification"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RecorderBurst(benchmark::State& state) {
    run(state, int(state.range(0)), 10ms);
}
BENCHMARK(BM_RecorderBurst)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(30'000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_RecorderSpaced(benchmark::State& state) {
    run(state, 1'000, 1500ms);
}
BENCHMARK(BM_RecorderSpaced)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_RulesOnly(benchmark::State& state) {
    for (auto _ : state) {
        NullSink sink;
        Recorder recorder(sink);
        feed(recorder, nullptr, 10'000, 10ms);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_RulesOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_AtomicWriteOfADayFile(benchmark::State& state) {
    testsupport::TempDir dir("recorder-bench");
    SegmentWriter day;
    for (int i = 0; i < 10'000; ++i) {
        day.append(RecordBody().text(1, randomUUID()).number(3, 1.7e9 + i));
        day.append(
            RecordBody().text(1, "org.example.Mail").text(2, "Mail Client").number(3, 1.7e9 + i));
    }
    const std::string bytes = day.contents();
    const int folder = open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (auto _ : state)
        if (!platform::writeFileAtomically(folder, "1700000000000000", bytes))
            state.SkipWithError("write failed");
    close(folder);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
    state.counters["fileKiB"] = double(bytes.size()) / 1024;
}
BENCHMARK(BM_AtomicWriteOfADayFile)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_ResidentMemoryAfter10000(benchmark::State& state) {
    for (auto _ : state) {
        testsupport::TempDir dir("recorder-bench");
        const long before = residentKiB();
        StreamFiles files({dir.str(), std::chrono::hours(24 * 30), nullptr, {}});
        Recorder recorder(files);
        feed(recorder, &files, 10'000, 10ms);
        const long after = residentKiB();
        state.counters["rssKiB"] = double(after);
        state.counters["growthKiB"] = double(after - before);
        state.counters["tracked"] = double(recorder.trackedNotifications());
    }
}
BENCHMARK(BM_ResidentMemoryAfter10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
