// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ApplicationGrouping.h"

#include "ProcessCore/ApplicationGroup.h"

#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace processcore {

namespace {

// The desktop-entry id of an entry file's path: its file name without ".desktop".
std::string entryIdOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.ends_with(".desktop"))
        name.resize(name.size() - 8);
    return name;
}

// What one row was given: the application's id, its name and path, and where the decision came
// from. An empty ownGroup means that a window decided, directly or through an ancestor.
struct Assignment {
    std::string id;
    ApplicationSample sample;
    std::string ownGroup; // the application's unit, when the group decided
};

} // namespace

// Runs in separate passes because each needs the one before it complete: rows are assigned by
// group or window, descendants then follow their window's owner, lent groups are collected, and
// only then are figures summed.
std::vector<ApplicationSummary> groupApplications(std::vector<ProcessRow>& rows,
                                                  const ApplicationSources& sources) {
    std::vector<std::optional<Assignment>> assigned(rows.size());
    // Marks only the rows placed by their own windows. Descendants that follow one are not marked,
    // so the second pass does not depend on the order of the rows.
    std::vector<bool> byWindow(rows.size(), false);
    std::unordered_map<std::int32_t, std::size_t> indexOf;
    indexOf.reserve(rows.size());

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProcessRow& row = rows[i];
        indexOf.emplace(row.pid(), i);
        std::optional<Assignment> fromGroup;
        // The group decides only if the entry lookup knows its id; without a lookup, only windows
        // can place a row.
        if (!row.controlGroup.empty() && sources.entry)
            if (const auto group = applicationGroupOf(row.controlGroup))
                if (auto entry = sources.entry(group->applicationId))
                    fromGroup = Assignment{group->applicationId, std::move(*entry), group->path};
        const ApplicationSample* window = nullptr;
        if (sources.windows)
            if (const auto it = sources.windows->find(row.pid()); it != sources.windows->end())
                window = &it->second;
        // The window wins unless it leads to the same entry path as the group. In that case the
        // group's assignment is kept, since it carries ownGroup and so lets the group's own CPU
        // figure be used. A window without a path always wins.
        if (window && !(fromGroup && window->path && fromGroup->sample.path == window->path)) {
            Assignment a;
            // Without a path the pid makes the id, as in "window:4711", so two such processes are
            // never merged into one application.
            a.id = window->path ? entryIdOf(*window->path) : "window:" + std::to_string(row.pid());
            a.sample = *window;
            assigned[i] = std::move(a);
            byWindow[i] = true;
        } else {
            assigned[i] = std::move(fromGroup);
        }
    }

    // Descendants of a process that its windows placed, in the same group, follow it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (byWindow[i] || rows[i].controlGroup.empty())
            continue;
        std::int32_t parent = rows[i].parentPID;
        // Climbs to the nearest ancestor placed by its window. If editor 300 was started from
        // shell 200 in a terminal's group, its child 301 finds 300 and follows it, while 200
        // climbs past the editor's branch and keeps the terminal. The limit of 64 steps ends the
        // climb even if the parent pids form a loop.
        for (int depth = 0; depth < 64 && parent >= 2; ++depth) {
            const auto it = indexOf.find(parent);
            if (it == indexOf.end() || rows[it->second].controlGroup != rows[i].controlGroup)
                break;
            if (byWindow[it->second]) {
                assigned[i] = assigned[it->second];
                assigned[i]->ownGroup.clear();
                break;
            }
            parent = rows[it->second].parentPID;
        }
    }

    // Groups that lent a process to another application are nobody's own.
    std::set<std::string> lent;
    // A window-placed row inside an application's unit makes that unit's total a mix of
    // applications, so the unit is noted here and its CPU is later summed row by row.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (assigned[i] && assigned[i]->ownGroup.empty() && !rows[i].controlGroup.empty())
            if (const auto group = applicationGroupOf(rows[i].controlGroup))
                lent.insert(group->path);

    std::vector<ApplicationSummary> summaries;
    // Holds positions instead of references, because `summaries` may move its elements as it
    // grows.
    std::map<std::string, std::size_t> summaryOf;
    // Per application: the CPU of its processes outside its own groups, and per own
    // group the sum of its processes' figures (used while the group has none).
    struct Cpu {
        double loose = 0;
        bool looseKnown = false;
        std::map<std::string, std::pair<double, bool>> groups;
    };
    std::vector<Cpu> cpu;
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!assigned[i])
            continue;
        const Assignment& a = *assigned[i];
        ProcessRow& row = rows[i];
        const auto [it, added] = summaryOf.try_emplace(a.id, summaries.size());
        if (added) {
            ApplicationSummary s;
            s.id = a.id;
            s.name = a.sample.name;
            s.bundlePath = a.sample.path;
            s.isForegroundApp = a.sample.isForegroundApp;
            summaries.push_back(std::move(s));
            cpu.emplace_back();
        }
        ApplicationSummary& s = summaries[it->second];
        row.applicationId = a.id;
        row.isApplication = true;
        row.isForegroundApp = s.isForegroundApp;
        if (!row.bundlePath)
            row.bundlePath = s.bundlePath;
        ++s.processCount;
        const std::int64_t memory = std::max<std::int64_t>(0, row.memory);
        // The sum stops at the largest value instead of overflowing. Negative readings count as 0,
        // so s.memory is never negative and the subtraction cannot overflow either.
        s.memory = memory > largest - s.memory ? largest : s.memory + memory;
        Cpu& c = cpu[it->second];
        if (!a.ownGroup.empty() && !lent.contains(a.ownGroup)) {
            // The entry is created even when the row has no CPU figure, so the group is still
            // listed in the summary and asked for its own figure below.
            auto& [sum, known] = c.groups[a.ownGroup];
            if (row.cpu >= 0) {
                sum += row.cpu;
                known = true;
            }
        } else if (row.cpu >= 0) {
            c.loose += row.cpu;
            c.looseKnown = true;
        }
    }
    for (std::size_t k = 0; k < summaries.size(); ++k) {
        double total = cpu[k].loose;
        bool known = cpu[k].looseKnown;
        for (const auto& [group, members] : cpu[k].groups) {
            summaries[k].groups.push_back(group);
            // The group's figure replaces the sum of its members and is not added to it: members
            // summing to 5 with a group figure of 8 count as 8, and with a group figure of -1 they
            // count as 5.
            const double whole = sources.groupCpu ? sources.groupCpu(group) : -1;
            if (whole >= 0) {
                total += whole;
                known = true;
            } else if (members.second) {
                total += members.first;
                known = true;
            }
        }
        // -1 means that no figure was known at all; 0 is a real reading of an idle application.
        summaries[k].cpu = known ? total : -1;
    }
    return summaries;
}

} // namespace processcore
