// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ProcessSampler: one sample of every process of the current user, with CPU figures
// measured since the previous sample, memory, application labels and the protection
// rule, plus the whole machine's CPU use, and the running applications with their totals
// (ApplicationGrouping.h).
//
// A process's control group is read with its first full read and once more on the next
// sample (a launcher moves a new application into its group right after starting it),
// then kept while the process's identity stands. The groups of applications are read
// once per sample each, for their CPU.
//
// The sampler is serialized: sample() may be called from any thread, and calls run one
// after another. It never fails; each failure degrades one value (a process that cannot
// be read is left out, an unlistable table gives no rows, unreadable host counters
// give no systemCPU).

#include "ProcessCore/ProcessTypes.h"
#include "platform/Clock.h"
#include "platform/DesktopEntries.h"
#include "platform/ProcessSource.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace processcore {

class ProcessSampler {
public:
    // Over the process table and the clock the program or the test chooses. `entries` (may
    // be null: no application by its group) names the applications that control groups
    // stand for.
    ProcessSampler(std::shared_ptr<const platform::ProcessSource> source,
                   std::shared_ptr<const platform::Clock> clock,
                   std::shared_ptr<const platform::DesktopEntries> entries = nullptr);

    ProcessSnapshot sample(const ApplicationMap& applications);

    const platform::ProcessSource& source() const { return *source_; }
    // For the actions on this sampler's rows: identities are only comparable when read
    // through the same source.
    const std::shared_ptr<const platform::ProcessSource>& sharedSource() const { return source_; }

private:
    // What the last sample read of the process that had a pid then. Its user ids and
    // flags are read again only when the owner of its entry changes (or the pid goes to
    // another process); the rest of a sample reads just what changes.
    struct Previous {
        ProcessIdentity id;
        std::uint64_t time = 0; // monotonic nanoseconds when the process was read
        std::uint64_t cpu = 0;  // its CPU time then, nanoseconds
        platform::ProcessInfo info;
        std::uint32_t owner = 0; // of its entry in the table
        std::string group;       // its control group
        int groupReads = 0;      // how often the group was read for this identity
    };
    struct GroupPrevious {
        std::uint64_t time = 0; // monotonic nanoseconds
        std::uint64_t cpuMicroseconds = 0;
    };
    std::optional<ApplicationSample> entry(std::string_view id);
    std::shared_ptr<const platform::ProcessSource> source_;
    std::shared_ptr<const platform::Clock> clock_;
    std::mutex mutex_;
    // By pid; an entry counts only for a process of the same identity.
    std::unordered_map<std::int32_t, Previous> previous_;
    std::optional<CPUTicks> previousTicks_;
    std::shared_ptr<const platform::DesktopEntries> entries_;
    std::unordered_map<std::string, std::optional<ApplicationSample>> entryCache_;
    std::unordered_map<std::string, GroupPrevious> groupsPrevious_;
};

} // namespace processcore
