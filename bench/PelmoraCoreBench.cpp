// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the notification core:
//  - parseSegment on realistic segments (records of 2–4 texts and a time, as the segment
//    writer makes them) and on random bytes, in bytes per second, and on 16 MB hostile
//    files, in time per file;
//  - a poll's core work as the notification store does it: fetchAllEvents over two 1 MB
//    streams (about 20,000 events), then PollBookkeeping picking the 20 events that the
//    previous poll did not merge and ArchiveRecords merging them into an archive of
//    30,000 records; the same over two 8 MB streams; the literal reader's fetch beside it;
//  - save and load of a 30,000-record archive.

#include "notification-core/ArchiveRecords.h"
#include "notification-core/BiomeReader.h"
#include "notification-core/HistoryStore.h"
#include "notification-core/PollBookkeeping.h"
#include "notification-core/SegmentWriter.h"
#include "notification-core/StreamLocation.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/TempDir.h"
#include "testsupport/reference/ReferenceReader.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <random>

using namespace pelmora;

namespace {

// With --benchmark_repetitions=N, also report the fastest run: on a shared machine the
// minimum says most about the code and least about the neighbours.
double fastest(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}

// The stream sizes of the poll benchmarks: a typical pair of 1 MB streams, and 8 MB each.
void perStreamSize(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(8)->ArgName("MBPerStream")->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("min", fastest);
}

constexpr double pollTime = 1'700'000'000.0;

std::string uuidText(std::mt19937_64& rng) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s(36, '-');
    for (int i = 0; i < 36; ++i)
        if (i != 8 && i != 13 && i != 18 && i != 23)
            s[std::size_t(i)] = hex[rng() % 16];
    return s;
}

const char* const bundles[] = {"com.apple.MobileSMS", "com.tencent.xinWeChat",
                               "com.apple.mail",      "com.microsoft.teams2",
                               "org.mozilla.firefox", "com.slack.desktop"};

// A delivery stream of about `size` bytes: a UUID with an agent, then the record naming
// the application, as the system writes them; every third delivery names it at once.
// Returns the events it holds through `events`.
std::string deliverySegment(std::mt19937_64& rng, std::size_t size, double& time,
                            std::size_t& events) {
    SegmentWriter w;
    std::size_t bytes = 0;
    while (bytes < size) {
        const std::string bundle = bundles[rng() % 6];
        const std::string uuid = uuidText(rng);
        RecordBody first, second;
        if (rng() % 3 == 0) {
            first.text(1, uuid).text(2, bundle).text(3, "Banner").number(4, time);
            w.append(first);
            bytes += first.bytes().size() + 12;
        } else {
            first.text(1, uuid).text(2, "usernotificationsd").number(3, time);
            second.text(1, bundle)
                .text(2, "usernotificationsd")
                .text(3, "alert")
                .number(4, time + 0.2);
            w.append(first).append(second);
            bytes += first.bytes().size() + second.bytes().size() + 24;
        }
        ++events;
        time += 0.37;
    }
    return w.contents();
}

std::string usageSegment(std::mt19937_64& rng, std::size_t size, double& time,
                         std::size_t& events) {
    SegmentWriter w;
    std::size_t bytes = 0;
    while (bytes < size) {
        RecordBody b;
        b.text(1, bundles[rng() % 6]).text(2, uuidText(rng)).varint(3, rng() % 8).number(4, time);
        if (rng() % 2)
            b.text(5, "com.apple.UserNotificationCenter");
        w.append(b);
        bytes += b.bytes().size() + 12;
        ++events;
        time += 0.37;
    }
    return w.contents();
}

std::string realisticSegment(std::size_t size) {
    std::mt19937_64 rng(1);
    double time = pollTime - 86'400;
    std::size_t events = 0;
    std::string s = deliverySegment(rng, size / 2, time, events);
    return s + usageSegment(rng, size - s.size(), time, events);
}

// 1 MB of random bytes, the same in every benchmark that reads it.
std::string randomSegment() {
    std::mt19937_64 rng(2);
    std::string segment(1 << 20, '\0');
    for (auto& c : segment)
        c = char(rng() & 0xFF);
    return segment;
}

// Scans `segment` with `parse` for as long as the benchmark runs.
template <class Parse>
void scanRepeatedly(benchmark::State& state, const std::string& segment, Parse parse) {
    std::size_t records = 0;
    for (auto _ : state) {
        auto parsed = parse(segment);
        records = parsed.size();
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * segment.size()));
    state.counters["records"] = double(records);
}

void ParseSegmentRealistic(benchmark::State& state) {
    scanRepeatedly(state, realisticSegment(1 << 20), BiomeReader::parseSegment);
}
BENCHMARK(ParseSegmentRealistic)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void ParseSegmentRandom(benchmark::State& state) {
    scanRepeatedly(state, randomSegment(), BiomeReader::parseSegment);
}
BENCHMARK(ParseSegmentRandom)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The literal reading of the rules (the tests' yardstick) on the same inputs: the
// ratio to the two benchmarks above holds on a busy machine, where absolute figures do not.
void LiteralParseSegmentRealistic(benchmark::State& state) {
    scanRepeatedly(state, realisticSegment(1 << 20), reference::parseSegment);
}
BENCHMARK(LiteralParseSegmentRealistic)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void LiteralParseSegmentRandom(benchmark::State& state) {
    scanRepeatedly(state, randomSegment(), reference::parseSegment);
}
BENCHMARK(LiteralParseSegmentRandom)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// 16 MB files built to be as costly as possible for a literal reading of the rules.
void ParseSegmentHostile(benchmark::State& state) {
    const std::size_t size = 16 << 20;
    std::string segment;
    switch (state.range(0)) {
    case 0: // one repeated byte: every position starts 24 long texts
        state.SetLabel("0x7A repeated");
        segment.assign(size, 'z');
        break;
    case 1: // long texts full of bytes that are not UTF-8
        state.SetLabel("0A FF repeated");
        for (std::size_t i = 0; i < size / 2; ++i)
            segment += "\x0A\xFF";
        break;
    case 2: { // the smallest acceptable records, back to back: as many records as possible
        state.SetLabel("minimal records");
        RecordBody b;
        b.text(1, "a").number(2, pollTime);
        while (segment.size() < size)
            segment += b.bytes();
        break;
    }
    default: { // texts of valid multi-byte characters, each body one field short of a time
        state.SetLabel("24 texts of U+00E9");
        std::string text;
        for (int i = 0; i < 127; ++i)
            text += "\xC3\xA9";
        RecordBody b;
        for (int i = 0; i < 30; ++i)
            b.text(1, text);
        while (segment.size() < size)
            segment += b.bytes();
    }
    }
    scanRepeatedly(state, segment, BiomeReader::parseSegment);
}
BENCHMARK(ParseSegmentHostile)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// A home with the two streams, and the store as the previous poll left it: an archive
// that holds all but the newest 20 of the streams' events plus older ones, 30,000 records
// in all, and the bookkeeping of that previous read.
struct PollWorld {
    testsupport::TempDir home{"pelmora-bench"};
    platform::LinuxFileAccess files;
    platform::SystemClock clock;
    BiomeReader::Environment environment{files, clock, home.str()};
    std::vector<NotificationRecord> archive;
    UUIDMap archiveMap;
    PollBookkeeping polls;
    std::size_t events = 0;

    explicit PollWorld(std::size_t streamBytes) {
        std::mt19937_64 rng(3);
        double time = pollTime - 10 * 86'400;

        // A stream is kept in files of up to 1 MB, as the system does.
        for (const char* stream : {"Notification.Delivery", "Notification.Usage"}) {
            const std::string folder = pelmora::streamFolder(home.str(), stream);
            files.createFolders(folder);
            for (std::size_t written = 0, n = 0; written < streamBytes; written += 1 << 20, ++n) {
                const std::size_t part = std::min<std::size_t>(1 << 20, streamBytes - written);
                const std::string bytes = std::string_view(stream) == "Notification.Usage"
                                              ? usageSegment(rng, part, time, events)
                                              : deliverySegment(rng, part, time, events);
                files.writeFileAtomically(folder + "/" + std::to_string(1000 + n), bytes);
            }
        }
        StreamEvents previous = BiomeReader::fetchAllEvents(environment).value();
        previous.events.resize(previous.events.size() - 20); // the newest 20 are new
        archiveMap = previous.uuidToBundleID;
        std::vector<NotificationRecord> known = previous.events;
        for (auto& r : known) {
            r.appName = "应用";
            r.firstSeenAt -= std::chrono::hours(1);
        }
        std::vector<NotificationRecord> older;
        for (std::size_t i = 0; known.size() + older.size() < 30'000; ++i) {
            NotificationRecord r = known[i % known.size()];
            r.id += "|old" + std::to_string(i);
            r.deliveredAt -= std::chrono::hours(24 * 30);
            older.push_back(std::move(r));
        }
        archive = HistoryStore::merge(std::move(known), std::move(older), 30'000);
        polls.remember(std::move(previous));
    }
};

// The store's side of a poll once the streams are read: the events it has not merged yet
// (PollBookkeeping), unknown applications named through the maps, merged into the
// archive's records; the read is remembered for the next poll. Gives back the read it
// replaces, which the store frees on its worker. Returns how many events it merged.
std::size_t mergeAsTheStore(ArchiveRecords& records, PollBookkeeping& polls, UUIDMap& archiveMap,
                            StreamEvents read, std::optional<StreamEvents>& replaced) {
    const std::size_t known = polls.alreadyMerged(read, archiveMap);
    std::vector<NotificationRecord> incoming(read.events.begin() + std::ptrdiff_t(known),
                                             read.events.end());
    for (const auto& [uuid, bundleID] : read.uuidToBundleID)
        assign(archiveMap, uuid, bundleID);
    for (auto& e : incoming)
        if (e.bundleID == PollBookkeeping::unknownBundleID)
            if (auto it = archiveMap.find(e.notificationUUID); it != archiveMap.end())
                e.bundleID = it->second;
    if (!incoming.empty())
        benchmark::DoNotOptimize(records.merge(incoming, 30'000));
    replaced = polls.remember(std::move(read));
    return incoming.size();
}

// The store as the previous poll left it, made afresh for every iteration (outside the
// timing), since a merge changes it.
struct StoreState {
    ArchiveRecords records;
    PollBookkeeping polls;
    UUIDMap archiveMap;
    std::optional<StreamEvents> replaced;
    explicit StoreState(const PollWorld& world)
        : records(world.archive), polls(world.polls), archiveMap(world.archiveMap) {}
};

void Poll(benchmark::State& state) {
    PollWorld world(std::size_t(state.range(0)) << 20);
    std::size_t merged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<StoreState>(world);
        state.ResumeTiming();
        auto fetched = BiomeReader::fetchAllEvents(world.environment);
        merged = mergeAsTheStore(store->records, store->polls, store->archiveMap,
                                 std::move(fetched).value(), store->replaced);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = double(world.events);
    state.counters["merged"] = double(merged);
}
BENCHMARK(Poll)->Apply(perStreamSize);

// The two halves of a poll on their own.
void PollFetchOnly(benchmark::State& state) {
    PollWorld world(std::size_t(state.range(0)) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(BiomeReader::fetchAllEvents(world.environment));
}
BENCHMARK(PollFetchOnly)->Apply(perStreamSize);

// The literal reader over the same streams: the yardstick that runs beside the fetch, so
// that a change to the reader shows as a ratio that a busy machine does not blur.
void LiteralPollFetchOnly(benchmark::State& state) {
    PollWorld world(std::size_t(state.range(0)) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(reference::fetchAllEvents(world.environment));
}
BENCHMARK(LiteralPollFetchOnly)->Apply(perStreamSize);

void PollMergeOnly(benchmark::State& state) {
    PollWorld world(std::size_t(state.range(0)) << 20);
    const StreamEvents read = BiomeReader::fetchAllEvents(world.environment).value();
    std::size_t merged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<StoreState>(world);
        StreamEvents copy = read;
        state.ResumeTiming();
        merged = mergeAsTheStore(store->records, store->polls, store->archiveMap, std::move(copy),
                                 store->replaced);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["merged"] = double(merged);
}
BENCHMARK(PollMergeOnly)->Apply(perStreamSize);

HistoryFile thirtyThousand() {
    PollWorld world(1 << 20);
    HistoryFile file;
    file.records = world.archive;
    for (const auto& r : file.records)
        if (!r.notificationUUID.empty())
            file.uuidToBundleID[r.notificationUUID] = r.bundleID;
    return file;
}

void SaveArchive(benchmark::State& state) {
    const platform::LinuxFileAccess files;
    const HistoryFile file = thirtyThousand();
    testsupport::TempDir dir("pelmora-bench");
    const std::string url = dir.str() + "/Pelmora/history.json";
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryStore::save(file, url, files));
    state.counters["records"] = double(file.records.size());
    state.counters["MB"] = double(HistoryStore::encode(file).size()) / 1e6;
}
BENCHMARK(SaveArchive)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void LoadArchive(benchmark::State& state) {
    const platform::LinuxFileAccess files;
    const platform::SystemClock clock;
    const HistoryFile file = thirtyThousand();
    testsupport::TempDir dir("pelmora-bench");
    const std::string url = dir.str() + "/Pelmora/history.json";
    HistoryStore::save(file, url, files);
    std::size_t loaded = 0;
    for (auto _ : state) {
        auto back = HistoryStore::load(url, files, clock);
        loaded = back.records.size();
        benchmark::DoNotOptimize(back);
    }
    state.counters["records"] = double(loaded);
}
BENCHMARK(LoadArchive)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// Yardsticks for reading the figures above on a busy machine: Boost.JSON alone parsing
// and writing the same archive (about 60 ms and 30 ms on a quiet machine here).
void BoostJsonParseArchive(benchmark::State& state) {
    const std::string text = HistoryStore::encode(thirtyThousand());
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::json::parse(text));
}
BENCHMARK(BoostJsonParseArchive)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BoostJsonSerializeArchive(benchmark::State& state) {
    const boost::json::value tree = boost::json::parse(HistoryStore::encode(thirtyThousand()));
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::json::serialize(tree));
}
BENCHMARK(BoostJsonSerializeArchive)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

} // namespace

BENCHMARK_MAIN();
