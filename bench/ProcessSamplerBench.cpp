// SPDX-License-Identifier: GPL-3.0-or-later
// How much CPU one sample of the whole process table costs, per process.
//
// The benchmark starts 1,000 sleeping processes of its own user (and, when it runs as
// root, 1,000 of another user) and ends them again by pid. With them running it measures
// one sample, the part of a sample spent on one process of another user, and one
// `ps -e -o pid,ppid,uid,rss,time,comm` over the same table, so that the ratio does not
// depend on how busy the machine is.
//
// Counters (costs are the cheapest of 15 runs: on a shared machine, other work only ever
// adds to a measurement):
//   sample_us_per_row     CPU of a sample ÷ its rows
//   own_us_per_process    the same without the entries of other users
//   other_us_per_process  CPU per process of another user: its share of the listing and
//                         the look at its owner (root only)
//   ps_us_per_process     CPU of one ps run per process of the table
//   sample_to_ps          CPU of a sample ÷ CPU of the ps run right after it, same table
//                         (the median of 15 such pairs)
//
// BM_SampleWithoutControlGroups measures the same over a source that reads no control
// groups and knows no session components, in the same run: the pair shows what the
// applications by control group add per process.

#include "ProcessCore/ProcessReader.h"
#include "ProcessCore/ProcessSampler.h"
#include "platform/linux/LinuxDesktopEntries.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int extraProcesses = 1000;
constexpr int repetitions = 15; // see least()
constexpr uid_t otherUid = 65534;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double least(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Sleeping children, ended by pid when the object goes away.
class Sleepers {
public:
    Sleepers(int count, std::optional<uid_t> uid) {
        pids_.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (uid && (setgroups(0, nullptr) != 0 || setgid(*uid) != 0 || setuid(*uid) != 0))
                    _exit(125);
                for (;;)
                    pause();
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~Sleepers() {
        for (const pid_t pid : pids_)
            kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
    }
    std::size_t size() const { return pids_.size(); }
    const std::vector<pid_t>& pids() const { return pids_; }

private:
    std::vector<pid_t> pids_;
};

// One sample's CPU seconds (the sampler's history warm), with the rows it gave and the size of the
// table it read.
struct Measurement {
    double cost = 0;
    double rows = 0;
    double table = 0;
};

Measurement sampleOnce(processcore::ProcessSampler& sampler) {
    const double before = cpuSeconds();
    const auto snapshot = sampler.sample({});
    const double cost = cpuSeconds() - before;
    benchmark::DoNotOptimize(snapshot);
    const auto pids = sampler.source().listAllPids();
    return {cost, double(snapshot.rows.size()), double(pids ? pids->size() : 0)};
}

Measurement cheapest(const std::vector<Measurement>& runs) {
    return *std::min_element(
        runs.begin(), runs.end(),
        [](const Measurement& a, const Measurement& b) { return a.cost < b.cost; });
}

// The cheapest sample once the table has settled: the first samples after new
// processes appear pay for the kernel's first look at them.
Measurement sampleCost(processcore::ProcessSampler& sampler) {
    for (int i = 0; i < 5; ++i)
        sampler.sample({});
    std::vector<Measurement> runs;
    for (int i = 0; i < repetitions; ++i)
        runs.push_back(sampleOnce(sampler));
    return cheapest(runs);
}

// CPU seconds (user + system) of one ps run, with its output thrown away.
double psOnce() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("ps"), const_cast<char*>("-e"), const_cast<char*>("-o"),
                    const_cast<char*>("pid,ppid,uid,rss,time,comm"), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "ps", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds that a sample spends on one process of another user: its share of the
// listing and the look at its owner, measured directly on those processes (a difference
// of two samples would drown in the processes that other work starts meanwhile).
double otherUserCost(const processcore::ProcessSampler& sampler, const Sleepers& others) {
    const auto& source = sampler.source();
    const std::uint32_t uid = source.currentUid();
    std::vector<double> costs;
    for (int i = 0; i < repetitions; ++i) {
        double before = cpuSeconds();
        const auto pids = source.listAllPids();
        const double listing = (cpuSeconds() - before) / double(pids ? pids->size() : 1);
        before = cpuSeconds();
        for (const pid_t pid : others.pids())
            benchmark::DoNotOptimize(processcore::ProcessReader::read(source, pid, uid));
        costs.push_back(listing + (cpuSeconds() - before) / double(others.size()));
    }
    return least(costs);
}

// The system's process table without its control groups and session components.
class WithoutGroups final : public platform::ProcessSource {
public:
    explicit WithoutGroups(std::shared_ptr<platform::ProcessSource> s) : s_(std::move(s)) {}
    std::int32_t currentPid() const override { return s_->currentPid(); }
    std::uint32_t currentUid() const override { return s_->currentUid(); }
    std::optional<std::vector<std::int32_t>> listAllPids() const override {
        return s_->listAllPids();
    }
    std::optional<std::uint32_t> owner(std::int32_t pid) const override { return s_->owner(pid); }
    std::optional<platform::ProcessRecord> read(std::int32_t pid, bool path) const override {
        return s_->read(pid, path);
    }
    std::optional<platform::ProcessRecord> refresh(std::int32_t pid, bool path) const override {
        return s_->refresh(pid, path);
    }
    platform::Timebase timebase() const override { return s_->timebase(); }
    std::optional<platform::HostCpuTicks> hostCpuTicks() const override {
        return s_->hostCpuTicks();
    }
    platform::ProcessHandleResult open(std::int32_t pid) const override { return s_->open(pid); }

private:
    std::shared_ptr<platform::ProcessSource> s_;
};

void measure(benchmark::State& state, processcore::ProcessSampler& sampler);

void BM_SampleWithThousandSleepers(benchmark::State& state) {
    processcore::ProcessSampler sampler(platform::systemProcessSource(),
                                        std::make_shared<platform::SystemClock>(),
                                        std::make_shared<platform::LinuxDesktopEntries>());
    measure(state, sampler);
}

void BM_SampleWithoutControlGroups(benchmark::State& state) {
    processcore::ProcessSampler sampler(
        std::make_shared<WithoutGroups>(platform::systemProcessSource()),
        std::make_shared<platform::SystemClock>());
    measure(state, sampler);
}

void measure(benchmark::State& state, processcore::ProcessSampler& sampler) {
    sampleCost(sampler);
    // The other user's processes stay for the whole measurement: the loaded samples below
    // skip them as the sampler does on a shared machine, and their share is taken out
    // with the cost measured here.
    std::optional<Sleepers> others;
    std::optional<double> otherCost;
    if (geteuid() == 0) {
        others.emplace(extraProcesses, otherUid);
        sampleCost(sampler);
        otherCost = otherUserCost(sampler, *others);
    }

    Sleepers own(extraProcesses, std::nullopt);
    for (int i = 0; i < 5; ++i)
        sampler.sample({});
    // Samples and ps runs take turns, so that both meet the same machine.
    std::vector<Measurement> samples;
    std::vector<double> psRuns;
    for (int i = 0; i < repetitions; ++i) {
        samples.push_back(sampleOnce(sampler));
        psRuns.push_back(psOnce());
    }
    const Measurement loaded = cheapest(samples);
    const double ps = least(psRuns);

    for (auto _ : state)
        benchmark::DoNotOptimize(sampler.sample({}));

    state.counters["rows"] = loaded.rows;
    state.counters["table"] = loaded.table;
    state.counters["sample_us_per_row"] = loaded.cost / loaded.rows * 1e6;
    // The table's entries that gave no row are other users' (or gone); what is left of
    // the sample's cost is spent on the rows.
    const double notListed = loaded.table - loaded.rows;
    state.counters["own_us_per_process"] =
        (loaded.cost - notListed * otherCost.value_or(0)) / loaded.rows * 1e6;
    if (otherCost)
        state.counters["other_us_per_process"] = *otherCost * 1e6;
    else
        state.SetLabel("not root: no processes of another user measured");
    if (ps > 0) {
        state.counters["ps_us_per_process"] = ps / loaded.table * 1e6;
        // Each sample with the ps run next to it, so that both met the same machine.
        std::vector<double> ratios;
        for (std::size_t i = 0; i < samples.size(); ++i)
            ratios.push_back(samples[i].cost / psRuns[i]);
        std::sort(ratios.begin(), ratios.end());
        state.counters["sample_to_ps"] = ratios[ratios.size() / 2];
    }
}

} // namespace

BENCHMARK(BM_SampleWithThousandSleepers)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SampleWithoutControlGroups)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
