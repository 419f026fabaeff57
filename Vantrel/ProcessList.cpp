// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vantrel/ProcessList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace vantrel {

namespace {

// Ranks of `texts` by the standard comparison: texts that compare equal share a rank.
std::vector<int> ranks(const std::vector<std::string>& texts, const platform::Locale& locale) {
    // Each distinct text gets one slot, so the locale orders every text only once however many
    // rows share it. For {"b", "a", "b"}, slotOf becomes {0, 1, 0} and distinct {"b", "a"}; if the
    // locale puts "a" first, rankOfSlot is {1, 0} and the result {1, 0, 1}. The keys are views
    // into `texts`, which must stay unchanged meanwhile.
    std::unordered_map<std::string_view, int> slot;
    std::vector<std::string> distinct;
    std::vector<int> slotOf(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The size is read before the text is appended, so a new slot number is the index the text
        // is about to take in `distinct`.
        const auto [it, added] = slot.try_emplace(texts[i], int(distinct.size()));
        if (added)
            distinct.push_back(texts[i]);
        slotOf[i] = it->second;
    }
    const std::vector<std::size_t> order = locale.standardOrder(distinct);
    std::vector<int> rankOfSlot(distinct.size());
    int rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The order is sorted, so comparing neighbours is enough. Texts with different bytes that
        // the locale holds equal keep the same rank and fall through to the next sort key.
        if (i > 0 && locale.compareStandard(distinct[order[i - 1]], distinct[order[i]]) != 0)
            ++rank;
        rankOfSlot[order[i]] = rank;
    }
    std::vector<int> result(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        result[i] = rankOfSlot[std::size_t(slotOf[i])];
    return result;
}

template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The CPU figure as the table shows it, in tenths of a percent (-1 without a figure):
// rows are ordered by what they show, so two rows that both read "0.3%" keep their
// order (by the next key, finally by pid) however the unrounded figures jitter between
// refreshes, and the table does not reshuffle when nothing it shows changed.
long long shownCPU(double cpu) {
    // 0.26 and 0.34 both become 3 and tie. Every negative figure becomes -1, which sorts below a
    // real 0.
    return cpu < 0 ? -1 : std::llround(cpu * 10);
}

} // namespace

QString label(Scope scope) {
    switch (scope) {
    case Scope::apps:
        return QStringLiteral("应用");
    case Scope::background:
        return QStringLiteral("后台");
    case Scope::all:
        return QStringLiteral("全部");
    }
    // Reached only by a value outside the enumeration; it yields a null string.
    return {};
}

bool inScope(const processcore::ProcessRow& row, Scope scope) {
    switch (scope) {
    case Scope::apps:
        return row.isForegroundApp;
    case Scope::background:
        return !row.isForegroundApp;
    case Scope::all:
        return true;
    }
    return true;
}

SortOrder defaultSortOrder() {
    return {SortKey{SortColumn::cpu, false}};
}

SortOrder sortedBy(const SortOrder& order, SortColumn column) {
    // From {cpu descending}, a click on name gives {name ascending, cpu descending}, and a second
    // click gives {name descending, cpu descending}. A click on cpu then gives {cpu ascending,
    // name descending}.
    SortOrder result;
    if (!order.empty() && order.front().column == column)
        result.push_back({column, !order.front().ascending});
    else
        result.push_back({column, true});
    // The clicked column's old key is dropped, since it could never break a tie that its new key
    // leaves.
    for (const SortKey& key : order)
        if (key.column != column)
            result.push_back(key);
    return result;
}

PreparedSample prepare(processcore::ProcessSnapshot snapshot, const platform::Locale& locale) {
    PreparedSample prepared;
    // An application can end as soon as one of its processes can. Rows without an application id
    // are left out, so they don't pool under the empty id.
    std::unordered_map<std::string, bool> endable;
    for (const auto& row : snapshot.rows)
        if (!row.applicationId.empty())
            endable[row.applicationId] = endable[row.applicationId] || row.canEnd;
    for (const auto& app : snapshot.applications) {
        processcore::ProcessRow row;
        // pid 0 is never a listed process; the id's hash keeps the row's identity, and
        // so its selection, from one sample to the next.
        row.id = {0, std::hash<std::string>{}(app.id), 1};
        // Clamped before the cast, so that a huge count can't turn into a negative number.
        row.parentPID = std::int32_t(std::min<std::size_t>(app.processCount, INT32_MAX));
        row.name = app.name;
        row.bundlePath = app.bundlePath;
        row.isApplication = true;
        row.isForegroundApp = app.isForegroundApp;
        row.cpu = app.cpu;
        row.memory = app.memory;
        // An application with no process among the rows finds no entry here and gets false.
        row.canEnd = endable[app.id];
        row.applicationId = app.id;
        prepared.applicationRows.push_back(std::move(row));
    }
    // The texts are gathered in the index order of PreparedSample::row, process rows first and
    // application rows after them, so that one index serves both the row and its ranks. A change
    // to either order must be made in both places.
    std::vector<std::string> names, paths;
    names.reserve(snapshot.rows.size() + snapshot.applications.size());
    paths.reserve(names.capacity());
    for (const auto& row : snapshot.rows) {
        names.push_back(row.name);
        paths.push_back(row.path);
    }
    for (const auto& row : prepared.applicationRows) {
        names.push_back(row.name);
        // No path is set on application rows above, so they all share one path rank and a sort by
        // path leaves them to the next key.
        paths.push_back(row.path);
    }
    prepared.nameRank = ranks(names, locale);
    prepared.pathRank = ranks(paths, locale);
    // Moved only now, because the loops above still read the snapshot.
    prepared.snapshot = std::move(snapshot);
    return prepared;
}

QString searchNeedle(const QString& search) {
    return search.trimmed();
}

bool matchesSearch(const processcore::ProcessRow& row, std::string_view needle,
                   const platform::Locale& locale) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, row.pid());
    const std::string_view pid(digits, std::size_t(written.ptr - digits));
    // A prefix test: "12" finds 12 and 1234 but not 312. A needle longer than the pid can't match,
    // and an empty one would match every row, so callers check for that first.
    if (pid.substr(0, needle.size()) == needle)
        return true;
    return locale.containsStandard(row.name, needle) || locale.containsStandard(row.path, needle);
}

std::vector<std::size_t> listedRows(const PreparedSample& sample, Scope scope,
                                    const QString& search, const SortOrder& order,
                                    const platform::Locale& locale,
                                    const std::vector<std::string>& expanded) {
    const std::string needle = searchNeedle(search).toStdString();
    const auto& rows = sample.snapshot.rows;
    std::vector<std::size_t> listed;
    if (scope == Scope::apps) {
        // Applications, and the processes of each.
        std::unordered_map<std::string_view, std::vector<std::size_t>> members;
        std::unordered_map<std::string_view, bool> matches;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].applicationId.empty())
                continue;
            // Members are collected whether or not they match, so an expanded application shows
            // all its processes even when the search found just one.
            members[rows[i].applicationId].push_back(i);
            if (!needle.empty() && matchesSearch(rows[i], needle, locale))
                matches[rows[i].applicationId] = true;
        }
        for (std::size_t i = rows.size(); i < sample.size(); ++i) {
            const auto& app = sample.row(i);
            // The name is tested directly and not through matchesSearch, because the pid 0 of
            // application rows would make a search for "0" list every application.
            if (app.isForegroundApp && (needle.empty() || matches[app.applicationId] ||
                                        locale.containsStandard(app.name, needle)))
                listed.push_back(i);
        }
        // Applications are sorted before their processes are inserted; sorting the finished tree
        // would part the processes from their application.
        sortRows(listed, sample, order);
        std::vector<std::size_t> tree;
        tree.reserve(listed.size());
        for (const std::size_t i : listed) {
            tree.push_back(i);
            const std::string& id = sample.row(i).applicationId;
            if (std::find(expanded.begin(), expanded.end(), id) == expanded.end())
                continue;
            auto children = members[id];
            sortRows(children, sample, order);
            tree.insert(tree.end(), children.begin(), children.end());
        }
        return tree;
    }
    listed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!inScope(rows[i], scope))
            continue;
        if (!needle.empty() && !matchesSearch(rows[i], needle, locale))
            continue;
        listed.push_back(i);
    }
    sortRows(listed, sample, order);
    return listed;
}

void sortRows(std::vector<std::size_t>& listed, const PreparedSample& sample,
              const SortOrder& order) {
    const auto rows = [&sample](std::size_t i) -> const processcore::ProcessRow& {
        return sample.row(i);
    };
    std::vector<long long> cpu;
    if (std::ranges::any_of(order, [](const SortKey& k) { return k.column == SortColumn::cpu; })) {
        // Indexed by sample index, not by position in `listed`, so it spans the whole sample
        // though only the listed entries are filled. Rounding happens once per row instead of in
        // every comparison.
        cpu.resize(sample.size());
        for (const std::size_t i : listed)
            cpu[i] = shownCPU(rows(i).cpu);
    }
    const auto compare = [&](std::size_t a, std::size_t b) {
        for (const SortKey& key : order) {
            int c = 0;
            switch (key.column) {
            case SortColumn::name:
                c = threeWay(sample.nameRank[a], sample.nameRank[b]);
                break;
            case SortColumn::cpu:
                c = threeWay(cpu[a], cpu[b]);
                break;
            case SortColumn::memory:
                c = threeWay(rows(a).memory, rows(b).memory);
                break;
            case SortColumn::pid:
                c = threeWay(rows(a).pid(), rows(b).pid());
                break;
            case SortColumn::path:
                c = threeWay(sample.pathRank[a], sample.pathRank[b]);
                break;
            }
            // The direction applies to this key alone; the final tie-breakers below stay ascending
            // even under a descending key.
            if (c != 0)
                return key.ascending ? c < 0 : c > 0;
        }
        // Applications (all pid 0) go by name, then by the order they were found in.
        if (rows(a).pid() != rows(b).pid())
            return rows(a).pid() < rows(b).pid();
        if (sample.nameRank[a] != sample.nameRank[b])
            return sample.nameRank[a] < sample.nameRank[b];
        return a < b;
    };
    // std::sort is not stable, but the comparison ends with the index itself, so no two different
    // rows tie and the result doesn't depend on the incoming order.
    std::sort(listed.begin(), listed.end(), compare);
}

ProcessCounts counts(const processcore::ProcessSnapshot& snapshot) {
    // The two figures count different things: one foreground application with three processes
    // beside two other processes gives 1 and 2.
    ProcessCounts result;
    for (const auto& app : snapshot.applications)
        result.applications += app.isForegroundApp;
    for (const auto& row : snapshot.rows)
        result.background += !row.isForegroundApp;
    return result;
}

std::int64_t memoryTotal(const PreparedSample& sample, const std::vector<std::size_t>& rows) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // A single application row marks the list as a tree, in which only application rows are
    // summed. An application of 300 expanded into processes of 100 and 200 gives 300, not 600.
    const bool tree = std::any_of(rows.begin(), rows.end(),
                                  [&](std::size_t i) { return i >= sample.snapshot.rows.size(); });
    std::int64_t total = 0;
    for (const std::size_t i : rows) {
        if (tree && i < sample.snapshot.rows.size())
            continue;
        // Negative figures count as zero, which keeps the total from falling below zero and so
        // keeps the subtraction in the next step from overflowing.
        const std::int64_t memory = std::max<std::int64_t>(0, sample.row(i).memory);
        // The room left is compared before adding, so the sum stops at the largest value instead
        // of overflowing.
        total = memory > largest - total ? largest : total + memory;
    }
    return total;
}

} // namespace vantrel
