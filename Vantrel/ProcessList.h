// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules that turn a snapshot into the rows the window lists: the scope, the search,
// the sort order with the pid as the last word, and the four figures. Plain functions
// over plain values, so the window object, its tests and the benchmarks share them.
//
// Names and paths sort by the locale's standard comparison. Comparing texts with a
// collator 20,000 times per re-sort would cost more than the whole frame, so a snapshot
// is prepared once, off the GUI thread: every row gets the rank of its name and of its
// path among the snapshot's texts (equal texts share a rank), and sorting compares
// integers.

#include "ProcessCore/ProcessTypes.h"
#include "platform/Locale.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

enum class Scope { apps, background, all };

// "应用", "后台", "全部".
QString label(Scope scope);
bool inScope(const processcore::ProcessRow& row, Scope scope);

// The table's columns, in order; each sorts by its own value.
enum class SortColumn { name, cpu, memory, pid, path };
inline constexpr int columnCount = 5;

struct SortKey {
    SortColumn column = SortColumn::cpu;
    bool ascending = false;
    bool operator==(const SortKey&) const = default;
};

// The first key decides; each further key breaks the ties of those before it; rows equal
// under every key go by ascending pid.
using SortOrder = std::vector<SortKey>;

// A new window sorts by CPU, highest first.
SortOrder defaultSortOrder();

// The order after a click on a column's header: the column's key comes first (its
// direction flipped when it was first already, ascending when it was not), the other
// keys follow as tie-breakers.
SortOrder sortedBy(const SortOrder& order, SortColumn column);

// A snapshot with one row per application beside its process rows, and the ranks of
// every row's name and path. Index i < snapshot.rows.size() is a process row; the
// application rows follow, in the order of snapshot.applications.
struct PreparedSample {
    processcore::ProcessSnapshot snapshot;
    // An application as a row: its name, totals and icon, pid 0 and an identity of its
    // own that stays the same across samples, its number of processes as parentPID;
    // canEnd when any of its processes can end.
    std::vector<processcore::ProcessRow> applicationRows;
    std::vector<int> nameRank; // per row: rank of its name by the standard comparison
    std::vector<int> pathRank; // per row: rank of its path

    std::size_t size() const { return snapshot.rows.size() + applicationRows.size(); }
    const processcore::ProcessRow& row(std::size_t i) const {
        return i < snapshot.rows.size() ? snapshot.rows[i]
                                        : applicationRows[i - snapshot.rows.size()];
    }
    // The application of an application row; nullptr for a process row.
    const processcore::ApplicationSummary* application(std::size_t i) const {
        return i < snapshot.rows.size() ? nullptr
                                        : &snapshot.applications[i - snapshot.rows.size()];
    }
};

// Whether a row stands for a whole application.
inline bool isApplicationRow(const processcore::ProcessRow& row) {
    return row.id.pid == 0;
}

PreparedSample prepare(processcore::ProcessSnapshot snapshot, const platform::Locale& locale);

// The search text as the filter uses it: trimmed of white space and line breaks (an
// ideographic space too); empty means no search.
QString searchNeedle(const QString& search);

// Whether a row matches a non-empty needle: its name or path contains it (case and
// diacritics ignored), or its pid in decimal begins with it.
bool matchesSearch(const processcore::ProcessRow& row, std::string_view needle,
                   const platform::Locale& locale);

// The listed rows as indexes into the sample (PreparedSample::row): those in `scope`
// that match `search`, sorted by `order`. The 应用 scope lists the foreground
// applications (an application matches when its name or any of its processes does),
// each followed, when its id is in `expanded`, by its processes in the same order.
std::vector<std::size_t> listedRows(const PreparedSample& sample, Scope scope,
                                    const QString& search, const SortOrder& order,
                                    const platform::Locale& locale,
                                    const std::vector<std::string>& expanded = {});

// Sorts indexes into sample.snapshot.rows in place.
void sortRows(std::vector<std::size_t>& rows, const PreparedSample& sample, const SortOrder& order);

// The counts of the whole snapshot: scope and search do not change them.
struct ProcessCounts {
    std::size_t applications = 0; // foreground applications
    std::size_t background = 0;   // processes of no foreground application
    bool operator==(const ProcessCounts&) const = default;
};
ProcessCounts counts(const processcore::ProcessSnapshot& snapshot);

// The memory of the listed rows, summed without overflowing; the processes listed under
// their application are in its figure already.
std::int64_t memoryTotal(const PreparedSample& sample, const std::vector<std::size_t>& rows);

} // namespace vantrel
