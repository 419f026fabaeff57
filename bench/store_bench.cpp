// The notification store with a full archive (30,000 records) and two event streams of
// about 1 MB each on disk, read by the application's own reader:
//   - recomputing every derived list and counter (with the model updates);
//   - a change of the search text alone, including the model update;
//   - a typical poll (20 new events) from its start to the published rows;
//   - a poll of unchanged streams, the steady state at the default 3-second interval.

#include "Pelmora/NotifyStore.h"
#include "notification-core/SegmentWriter.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxFileAccess.h"
#include "platform/linux/LinuxFileStamps.h"
#include "platform/linux/LinuxLocale.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtSavePanel.h"
#include "platform/linux/QtSettingsStorage.h"
#include "testsupport/ManualTime.h"
#include "testsupport/PrivateHome.h"
#include "testsupport/TempDir.h"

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
// later; interactions go to the usage stream. `files` per stream: all but the newest are
// left alone by later appends.
class Streams {
public:
    Streams(const platform::FileAccess& files, std::string home, int filesPerStream)
        : files_(files), home_(std::move(home)), filesPerStream_(filesPerStream) {}

    void add(long deliveries) {
        for (long i = 0; i < deliveries; ++i, ++count_) {
            const double t = start + 30.0 * double(count_);
            const std::string app = "org.example.app" + std::to_string(count_ % appCount);
            deliveries_.push_back(
                RecordBody().text(1, uuidFor(count_)).text(2, "usernotificationsd").number(3, t));
            deliveries_.push_back(RecordBody().text(1, app).number(2, t + 0.5));
            // Three interactions for every two deliveries.
            usage_.push_back(
                RecordBody().text(1, uuidFor(count_)).text(2, app).varint(3, 1).number(4, t + 4));
            if (count_ % 2 == 0)
                usage_.push_back(RecordBody()
                                     .text(1, uuidFor(count_))
                                     .text(2, app)
                                     .varint(3, 2)
                                     .number(4, t + 9));
        }
    }

    // Writes every file whose content changed since the last write.
    void write() {
        streamBytes_[0] = writeStream("Notification.Delivery", deliveries_, written_[0]);
        streamBytes_[1] = writeStream("Notification.Usage", usage_, written_[1]);
    }
    // The size of both streams on disk.
    std::size_t bytes() const { return streamBytes_[0] + streamBytes_[1]; }

private:
    std::size_t writeStream(const std::string& name, const std::vector<RecordBody>& records,
                            std::vector<std::string>& written) {
        const std::string folder = home_ + "/Library/Biome/streams/restricted/" + name + "/local";
        files_.createFolders(folder);
        // Fixed-size segments as the streams were first written; the last one grows.
        const std::size_t perFile =
            (records.size() + std::size_t(filesPerStream_) - 1) / std::size_t(filesPerStream_);
        const std::size_t firstPerFile = firstPerFile_.emplace(name, perFile).first->second;
        written.resize(std::size_t(filesPerStream_));
        std::size_t bytes = 0;
        for (int f = 0; f < filesPerStream_; ++f) {
            SegmentWriter w;
            const std::size_t begin = std::size_t(f) * firstPerFile;
            const std::size_t end = f + 1 == filesPerStream_
                                        ? records.size()
                                        : std::min(records.size(), begin + firstPerFile);
            for (std::size_t i = begin; i < end; ++i)
                w.append(records[i]);
            std::string contents = w.contents();
            bytes += contents.size();
            if (contents == written[std::size_t(f)])
                continue;
            char fileName[32];
            std::snprintf(fileName, sizeof fileName, "%016d", f + 1);
            w.write(files_, folder + "/" + fileName);
            written[std::size_t(f)] = std::move(contents);
        }
        return bytes;
    }

    const platform::FileAccess& files_;
    std::string home_;
    int filesPerStream_;
    long count_ = 0;
    std::vector<RecordBody> deliveries_, usage_;
    std::vector<std::string> written_[2];
    std::map<std::string, std::size_t> firstPerFile_;
    std::size_t streamBytes_[2] = {0, 0};
};

class NoSavePanel final : public platform::SavePanel {
public:
    void save(const std::string&, const platform::FileType&, Done done) override {
        done(std::nullopt);
    }
    void chooseFolder(const std::string&, Done done) override { done(std::nullopt); }
};

struct World {
    testsupport::TempDir dir{"store-bench"};
    testsupport::ManualTime time{Timestamp(seconds(long(start) + 30L * 2 * deliveriesPerMegabyte))};
    platform::LinuxLocale locale{"zh_CN"};
    platform::LinuxDesktopEntries entries{{}, "zh_CN"};
    platform::LinuxWorkspace workspace;
    NoSavePanel savePanel;
    platform::QtClipboard clipboard;
    platform::QtSettingsStorage preferences{"PelmoraBench", "PelmoraBench"};
    platform::LinuxFileAccess files;
    platform::LinuxFileStamps stamps;
    BiomeReader::Environment environment{files, time, dir.str() + "/home"};
    CachingStreamReader reader{environment, stamps};
    Streams streams;
    std::unique_ptr<NotifyStore> store;

    explicit World(int filesPerStream) : streams(files, dir.str() + "/home", filesPerStream) {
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
        streams.add(deliveriesPerMegabyte);
        streams.write();
        store = std::make_unique<NotifyStore>(StoreServices{time, time, locale, entries, workspace,
                                                            savePanel, clipboard, preferences,
                                                            files, reader, archivePath},
                                              false);
        store->pollOnce();
    }
};

void RecomputeEverything(benchmark::State& state) {
    World w(1);
    w.store->setSearchText("app1");
    for (auto _ : state)
        w.store->recomputeDerived();
    state.counters["records"] = double(w.store->recordCount());
    state.counters["rows"] = double(w.store->filteredCount());
}
BENCHMARK(RecomputeEverything)->Unit(benchmark::kMillisecond);

// Typing one more character and taking it back: "app1" (11 of 25 applications) and
// "app12" (1 of 25).
void SearchKeystroke(benchmark::State& state) {
    World w(1);
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        w.store->setSearchText(longer ? "app12" : "app1");
    }
    state.counters["records"] = double(w.store->recordCount());
}
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond);

// The worst step: from every record to a few and back.
void SearchAllToFew(benchmark::State& state) {
    World w(1);
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        w.store->setSearchText(narrow ? "app12" : "");
    }
    state.counters["records"] = double(w.store->recordCount());
}
BENCHMARK(SearchAllToFew)->Unit(benchmark::kMillisecond);

// 20 new events (8 deliveries, 12 interactions) appended to the streams, then one poll. Argument:
// files per stream (1: each stream is one growing 1 MB file, so both are decoded again; 8: only the
// newest segment of each grew).
void TypicalPoll(benchmark::State& state) {
    World w(int(state.range(0)));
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
    state.counters["decodedFiles"] = double(w.reader.lastDecoded());
}
BENCHMARK(TypicalPoll)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Unchanged streams: what one poll costs every 3 seconds in the steady state.
void SteadyPoll(benchmark::State& state) {
    World w(1);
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

// For comparison: the stream reader's own share of a steady poll (nothing decoded, every
// record normalized afresh).
void ReadUnchangedStreams(benchmark::State& state) {
    World w(1);
    for (auto _ : state) {
        auto read = w.reader.fetchAllEvents();
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(ReadUnchangedStreams)->Unit(benchmark::kMillisecond);

// For comparison: the plain reader, which decodes every file at every call.
void ReadStreamsPlain(benchmark::State& state) {
    World w(1);
    for (auto _ : state) {
        auto read = BiomeReader::fetchAllEvents(w.environment);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(ReadStreamsPlain)->Unit(benchmark::kMillisecond);

// For comparison: decoding one 1 MB stream file.
void DecodeOneMegabyte(benchmark::State& state) {
    World w(1);
    const auto file = w.files.readFile(
        w.dir.str() + "/home/Library/Biome/streams/restricted/Notification.Delivery/local/"
                      "0000000000000001");
    for (auto _ : state) {
        auto records = BiomeReader::parseSegment(file.bytes);
        benchmark::DoNotOptimize(records);
    }
    state.counters["bytes"] = double(file.bytes.size());
}
BENCHMARK(DecodeOneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
