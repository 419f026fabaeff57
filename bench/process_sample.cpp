// How much CPU one sample of the whole process table costs, per process.
//
// The benchmark starts 1,000 sleeping processes of its own user (and, when it runs as
// root, 1,000 of another user), measures the CPU time of one sample with and without
// them, and ends them again by pid. The differences divided by 1,000 are the cost of one
// process of each kind. In the same run it measures one `ps -e -o pid,ppid,uid,rss,time,comm`
// over the same table, so the ratio does not depend on how busy the machine is.
//
// Counters (each the least CPU time of 15 runs: on a shared machine, other work only ever
// adds to a measurement):
//   sample_us_per_row     CPU of a sample ÷ its rows
//   own_us_per_process    CPU of a sample per extra process of the current user
//   other_us_per_process  CPU of a sample per extra process of another user (root only)
//   ps_us_per_process     CPU of one ps run per process of the table
//   sample_to_ps          CPU of a sample ÷ CPU of one ps run, same table

#include "ProcessCore/ProcessSampler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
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

private:
    std::vector<pid_t> pids_;
};

// CPU seconds of one sample, the sampler's history warm.
double sampleOnce(processcore::ProcessSampler& sampler, std::size_t* rows = nullptr) {
    const double before = cpuSeconds();
    const auto snapshot = sampler.sample({});
    const double cost = cpuSeconds() - before;
    if (rows)
        *rows = snapshot.rows.size();
    benchmark::DoNotOptimize(snapshot);
    return cost;
}

// The least cost of a sample once the table has settled: the first samples after new
// processes appear pay for the kernel's first look at them.
double sampleCost(processcore::ProcessSampler& sampler) {
    for (int i = 0; i < 5; ++i)
        sampler.sample({});
    std::vector<double> costs;
    for (int i = 0; i < repetitions; ++i)
        costs.push_back(sampleOnce(sampler));
    return least(costs);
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

void BM_SampleWithThousandSleepers(benchmark::State& state) {
    processcore::ProcessSampler sampler;
    const double baseline = sampleCost(sampler);

    double otherPerProcess = -1;
    if (geteuid() == 0) {
        Sleepers others(extraProcesses, otherUid);
        otherPerProcess = (sampleCost(sampler) - baseline) / double(others.size());
    }

    Sleepers own(extraProcesses, std::nullopt);
    for (int i = 0; i < 5; ++i)
        sampler.sample({});
    // Samples and ps runs take turns, so that both meet the same machine.
    std::vector<double> samples, psRuns;
    std::size_t rows = 0;
    for (int i = 0; i < repetitions; ++i) {
        samples.push_back(sampleOnce(sampler, &rows));
        psRuns.push_back(psOnce());
    }
    const double loaded = least(samples);
    const double ps = least(psRuns);
    const std::size_t tableSize =
        sampler.source().listAllPids().value_or(std::vector<std::int32_t>{}).size();

    for (auto _ : state)
        benchmark::DoNotOptimize(sampler.sample({}));

    state.counters["rows"] = double(rows);
    state.counters["sample_us_per_row"] = loaded / double(rows) * 1e6;
    state.counters["table"] = double(tableSize);
    state.counters["own_us_per_process"] = (loaded - baseline) / double(own.size()) * 1e6;
    if (otherPerProcess >= 0)
        state.counters["other_us_per_process"] = otherPerProcess * 1e6;
    if (ps > 0) {
        state.counters["ps_us_per_process"] = ps / double(tableSize) * 1e6;
        state.counters["sample_to_ps"] = loaded / ps;
    }
    if (geteuid() != 0)
        state.SetLabel("not root: no processes of another user measured");
}

} // namespace

BENCHMARK(BM_SampleWithThousandSleepers)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
