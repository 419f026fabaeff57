// SPDX-License-Identifier: GPL-3.0-or-later
// How each application interrupts, over an archive of 30,000 records spread over 40 days
// (the figures must be ready within 20 ms off the GUI thread), beside a yardstick: one
// pass that only counts each application's deliveries in a hash map.
#include "notification-core/InterruptionStats.h"
#include "notification-core/TextHash.h"
#include "platform/linux/LinuxLocale.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>

namespace {

using pelmora::NotificationRecord;

const pelmora::Timestamp now = pelmora::timestampFromUnixSeconds(1'765'000'000);

const std::vector<NotificationRecord>& archive() {
    static const std::vector<NotificationRecord> records = [] {
        std::mt19937_64 random(7);
        std::vector<NotificationRecord> all;
        all.reserve(30000);
        for (int i = 0; i < 30000; ++i) {
            const std::string app = "org.example.App" + std::to_string(random() % 60);
            const auto at = now - std::chrono::seconds(random() % (40 * 86400));
            const auto kind = random() % 3 == 0
                                  ? NotificationRecord::Kind::interacted(1 + random() % 3)
                                  : NotificationRecord::Kind::delivered();
            all.emplace_back("x", 0, app, app, std::string(), std::string(), kind, at, at);
        }
        return all;
    }();
    return records;
}

void InterruptionStats(benchmark::State& state) {
    const platform::LinuxLocale locale("zh_CN");
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmora::interruptionStats(archive(), now, locale));
}
BENCHMARK(InterruptionStats)->Unit(benchmark::kMillisecond);

void CountDeliveriesOnly(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<std::string_view, std::int64_t, pelmora::TextHash> counts;
        for (const auto& r : archive())
            counts[r.bundleID] += !r.kind.isInteraction();
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(CountDeliveriesOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
