// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ProcessSampler.h"

#include "ProcessCore/ApplicationGrouping.h"
#include "ProcessCore/ProcessReader.h"
#include "ProcessCore/ProtectionRule.h"

#include <limits>

namespace processcore {

namespace {

// Walks the process table once per call and turns cumulative counters into rates by comparing them
// with what the previous call stored. Under the mutex, sample() refreshes or fully reads each
// process of the user, builds its row and a new history entry, then gives the finished rows to
// groupApplications() with callbacks for desktop entries and group CPU. Machine load comes last,
// from tick differences. Each store of earlier figures is replaced only after the comparisons that
// need it, and processes that are gone drop out with the old history.
std::uint64_t monotonicNanoseconds(const platform::Clock& clock) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        clock.monotonicNow().time_since_epoch())
                        .count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// current − previous modulo 2^32: a counter that wrapped still gives its true step.
std::uint64_t wrappingDelta(std::uint32_t current, std::uint32_t previous) {
    // A previous value of 4294967290 and a current one of 5 give 11.
    return static_cast<std::uint32_t>(current - previous);
}

} // namespace

ProcessSampler::ProcessSampler(std::shared_ptr<const platform::ProcessSource> source,
                               std::shared_ptr<const platform::Clock> clock,
                               std::shared_ptr<const platform::DesktopEntries> entries)
    : source_(std::move(source)), clock_(std::move(clock)), entries_(std::move(entries)) {}

// Runs only inside sample(), through the callback set there, so the sampler's mutex already guards
// entryCache_.
std::optional<ApplicationSample> ProcessSampler::entry(std::string_view id) {
    // The entries are read once, when the program starts: their answers stand as long.
    const std::string key(id);
    if (const auto it = entryCache_.find(key); it != entryCache_.end())
        return it->second;
    std::optional<ApplicationSample> sample;
    if (entries_)
        if (const auto found = entries_->byId(id))
            sample = ApplicationSample{found->name.empty() ? key : found->name, found->path,
                                       !found->noDisplay};
    // A miss is stored too, as an empty optional, so an unknown id is looked up only once.
    entryCache_.emplace(key, sample);
    return sample;
}

ProcessSnapshot ProcessSampler::sample(const ApplicationMap& applications) {
    std::lock_guard lock(mutex_);
    const platform::ProcessSource& source = *source_;
    const std::uint32_t uid = source.currentUid();
    // Built once for the whole pass, so every row of a sample is judged against the same set.
    const auto ancestry = untouchable(source);

    std::vector<std::int32_t> pids;
    if (auto listed = source.listAllPids())
        pids = std::move(*listed);

    ProcessSnapshot snapshot;
    snapshot.rows.reserve(pids.size());
    std::unordered_map<std::int32_t, Previous> history;
    history.reserve(previous_.size() + 16);

    for (const std::int32_t pid : pids) {
        // The kernel's task 0 and the init process are never listed.
        if (pid < 2)
            continue;
        const auto owner = source.owner(pid);
        if (!owner || *owner != uid)
            continue;
        const auto it = previous_.find(pid);
        // Points into previous_, which must therefore stay unchanged until the loop is over.
        const Previous* before = it != previous_.end() ? &it->second : nullptr;
        std::optional<Reading> reading;
        if (before && before->owner == *owner)
            reading = ProcessReader::refresh(source, before->info);
        // Reached for a new pid, a changed owner or a failed refresh. A reused pid thus gets its
        // full read within the same sample.
        if (!reading)
            reading = ProcessReader::read(source, pid, uid, true);
        if (!reading)
            continue;
        const platform::ProcessInfo& info = reading->info;
        const ProcessIdentity identity{info.pid, info.startSeconds, info.startMicroseconds};
        // Taken for each process right after its own reading, so the interval below fits that
        // process even when the loop is slow.
        const std::uint64_t now = monotonicNanoseconds(*clock_);

        double cpu = -1;
        // 500,000,000 ns of CPU over 2,000,000,000 ns of time give 25; several busy threads can
        // pass 100. The figure stays -1 for a new identity, when no time has passed, or when the
        // counter went back, which would wrap the unsigned subtraction.
        if (before && before->id == identity && now > before->time && reading->cpu >= before->cpu)
            cpu = double(reading->cpu - before->cpu) * 100.0 / double(now - before->time);
        const bool same = before && before->id == identity;
        Previous& kept = history[pid] = Previous{identity, now, reading->cpu, info, *owner, {}, 0};
        // groupReads goes 1, 2 and then stays at 2, so the third sample is the first to copy the
        // group. A new identity on the same pid starts again at 1.
        if (same && before->groupReads >= 2) {
            kept.group = before->group;
            kept.groupReads = before->groupReads;
        } else {
            kept.group = source.controlGroup(pid).value_or(std::string());
            kept.groupReads = same ? before->groupReads + 1 : 1;
        }

        ProcessRow row;
        row.id = identity;
        row.parentPID = info.ppid;
        if (const auto app = applications.find(pid); app != applications.end()) {
            row.name = app->second.name;
            row.bundlePath = app->second.path ? app->second.path : bundlePathOf(reading->path);
            row.isApplication = true;
            row.isForegroundApp = app->second.isForegroundApp;
        } else {
            if (reading->path.empty()) {
                row.name = reading->name;
            } else {
                const auto slash = reading->path.rfind('/');
                row.name =
                    slash == std::string::npos ? reading->path : reading->path.substr(slash + 1);
            }
            row.bundlePath = bundlePathOf(reading->path);
        }
        row.path = std::move(reading->path);
        row.rawPath = std::move(reading->rawPath);
        constexpr auto largest =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // The footprint is unsigned and the row's field signed; without the cap a huge value would
        // turn negative.
        row.memory =
            static_cast<std::int64_t>(reading->memory > largest ? largest : reading->memory);
        row.cpu = cpu;
        // Takes the path from the row, because the reading's own copy was moved out above.
        row.canEnd = canEnd(info, row.rawPath, ancestry, uid);
        row.controlGroup = kept.group;
        snapshot.rows.push_back(std::move(row));
    }
    previous_ = std::move(history);

    std::unordered_map<std::string, GroupPrevious> groups;
    ApplicationSources sources;
    sources.windows = &applications;
    sources.entry = [this](std::string_view id) { return entry(id); };
    sources.groupCpu = [&](const std::string& group) {
        const auto usec = source.groupCpuMicroseconds(group);
        if (!usec)
            return -1.0;
        const std::uint64_t now = monotonicNanoseconds(*clock_);
        // Stored before any early return below, so a group seen for the first time gives -1 now
        // but has a baseline for the next sample. The lookup uses the other map and still finds
        // the old figure.
        groups[group] = GroupPrevious{now, *usec};
        const auto it = groupsPrevious_.find(group);
        if (it == groupsPrevious_.end() || now <= it->second.time ||
            *usec < it->second.cpuMicroseconds)
            return -1.0;
        // Microseconds times 1000 are nanoseconds, times 100 a percentage: 500,000 µs over
        // 1,000,000,000 ns give 50.
        return double(*usec - it->second.cpuMicroseconds) * 1000.0 * 100.0 /
               double(now - it->second.time);
    };
    // Has to come before groupsPrevious_ is replaced, since the groupCpu callback compares with
    // the old figures.
    snapshot.applications = groupApplications(snapshot.rows, sources);
    groupsPrevious_ = std::move(groups);

    if (const auto host = source.hostCpuTicks()) {
        const CPUTicks ticks{host->user, host->system, host->idle, host->nice};
        if (previousTicks_) {
            const std::uint64_t busy = wrappingDelta(ticks.user, previousTicks_->user) +
                                       wrappingDelta(ticks.nice, previousTicks_->nice) +
                                       wrappingDelta(ticks.system, previousTicks_->system);
            // Each step is widened to 64 bits, so the sums cannot wrap. Busy 50 and idle 150 make
            // a total of 200, hence 25 percent; a total of 0 leaves systemCPU absent.
            const std::uint64_t total = busy + wrappingDelta(ticks.idle, previousTicks_->idle);
            if (total != 0)
                snapshot.systemCPU = double(busy * 100) / double(total);
        }
        previousTicks_ = ticks;
    } else {
        // Forgetting the old ticks makes the next successful read a new baseline, not a figure
        // that spans the gap.
        previousTicks_.reset();
    }

    snapshot.timestamp = clock_->now();
    return snapshot;
}

} // namespace processcore
