// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/DerivedLists.h"

#include "platform/Text.h"

#include <chrono>

namespace pelmora {

namespace {

// The length of the Unicode White_Space character at the start of `s`, or 0.
std::size_t whiteSpaceAt(std::string_view s) {
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and never equal
    // constants such as 0xC2.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty())
        return 0;
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    // Each multi-byte test checks the size before it looks at later bytes, so a sequence cut off
    // at the end of the text gives 0 instead of a read past it.
    if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0))
        return 2; // NEL, NO-BREAK SPACE
    if (c == 0xE1 && s.size() >= 3 && b(1) == 0x9A && b(2) == 0x80)
        return 3; // OGHAM SPACE MARK
    if (c == 0xE2 && s.size() >= 3) {
        if (b(1) == 0x80 &&
            ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
            return 3; // EN QUAD … HAIR SPACE, LINE/PARAGRAPH SEPARATOR, NARROW NO-BREAK SPACE
        if (b(1) == 0x81 && b(2) == 0x9F)
            return 3; // MEDIUM MATHEMATICAL SPACE
    }
    if (c == 0xE3 && s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80)
        return 3; // IDEOGRAPHIC SPACE
    return 0;
}

// The length of the White_Space character that ends `s`, or 0.
std::size_t whiteSpaceBefore(std::string_view s) {
    // Tries the last one, two and three bytes and accepts a tail only if one white space character
    // fills it. For the bytes E3 80 80 the tails 80 and 80 80 give 0, and the third gives 3.
    // Equality matters: the tail " a" starts with a space, but its length 1 is not 2.
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        const std::string_view tail = s.substr(s.size() - len);
        if (whiteSpaceAt(tail) == len)
            return len;
    }
    return 0;
}

} // namespace

std::string prepareQuery(std::string_view searchText) {
    // Both loops end on an empty view, for which the helpers return 0, so text of white space
    // alone becomes an empty query, and that matches every record's text.
    while (std::size_t n = whiteSpaceAt(searchText))
        searchText.remove_prefix(n);
    while (std::size_t n = whiteSpaceBefore(searchText))
        searchText.remove_suffix(n);
    bool ascii = true;
    for (char c : searchText)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii)
        return platform::text::lowercased(searchText);
    std::string query(searchText);
    for (char& c : query)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return query;
}

// The muted set is held by reference and must outlive the filter; the selection and the prepared
// query are the filter's own copies.
RecordFilter::RecordFilter(const FilterState& state, const std::set<std::string>& mutedBundleIDs,
                           Timestamp todayStart)
    : todayOnly_(state.todayOnly), selected_(state.selectedBundleID), showMuted_(state.showMuted),
      muted_(mutedBundleIDs), query_(prepareQuery(state.searchText)), todayStart_(todayStart) {}

std::vector<NotificationRecord> filteredRecords(const std::vector<NotificationRecord>& records,
                                                const FilterState& state,
                                                const NotifySettings& settings,
                                                Timestamp todayStart) {
    const RecordFilter filter(state, settings.mutedBundleIDs, todayStart);
    std::vector<NotificationRecord> out;
    for (const auto& r : records) {
        // The search text is only built when the other filters let the record through.
        if (filter.query().empty() ? filter.passes(r, {}) : filter.passes(r, r.searchableText()))
            out.push_back(r);
    }
    return out;
}

const std::string& DayTitles::title(Timestamp t) {
    // Days are half-open: an instant equal to `end` is midnight and belongs to the next day.
    if (last_ && t >= last_->start && t < last_->end)
        return last_->title;
    // The entry before the first day that starts after t is the only one that can contain t. Its
    // end still needs checking, as days may be absent between entries: with the 1st and the 5th
    // stored, an instant on the 3rd finds the 1st and fails the test.
    auto it = days_.upper_bound(t);
    if (it != days_.begin()) {
        const Day& day = std::prev(it)->second;
        if (t < day.end) {
            last_ = &day;
            return day.title;
        }
    }
    // A local day lasts 23 to 25 hours, so 30 hours after its start lies in the next day.
    const Timestamp start = locale_.startOfDay(t);
    const Timestamp end = locale_.startOfDay(start + std::chrono::hours(30));
    Day day{start, end, locale_.dayTitle(t, dayTitlePattern)};
    // Map nodes stay where they are when others are added, so last_ and titles returned earlier
    // remain valid while this object lives.
    last_ = &days_.insert_or_assign(start, std::move(day)).first->second;
    return last_->title;
}

std::vector<DayGroup> groupedFiltered(const std::vector<NotificationRecord>& records,
                                      const platform::Locale& locale) {
    DayTitles titles(locale);
    std::vector<DayGroup> groups;
    for (const auto& r : records) {
        const std::string& day = titles.title(r.deliveredAt);
        // Only the latest group is compared, so the input must already be in time order for each
        // day to form a single group.
        if (groups.empty() || groups.back().day != day)
            groups.push_back(DayGroup{day, {}});
        groups.back().items.push_back(r);
    }
    return groups;
}

void sortAppStats(std::vector<AppNoiseStat>& stats, const platform::Locale& locale) {
    // Stability lets full ties keep their incoming order, which appStats has set to first
    // appearance.
    std::stable_sort(stats.begin(), stats.end(), [&](const AppNoiseStat& a, const AppNoiseStat& b) {
        if (a.total != b.total)
            return a.total > b.total;
        return locale.compareCaseInsensitive(a.appName, b.appName) < 0;
    });
}

std::vector<AppNoiseStat> appStats(const std::vector<NotificationRecord>& records,
                                   Timestamp todayStart, const platform::Locale& locale,
                                   const DisplayNameFn& displayName) {
    // The explicit reference return type is essential. Without it the lambda would return a copy
    // of each record, and the tallies, which keep views of bundleID and pointers to appName, would
    // refer to destroyed strings.
    return appStats(
        records.size(), [&](std::size_t i) -> const NotificationRecord& { return records[i]; },
        todayStart, locale, displayName);
}

RecordCounters countRecords(const std::vector<NotificationRecord>& records,
                            const NotifySettings& settings, Timestamp todayStart) {
    // Here too the accessor must return a reference, since the per-application cache is keyed by
    // views into the records' bundleID.
    return countRecords(
        records.size(), [&](std::size_t i) -> const NotificationRecord& { return records[i]; },
        settings.mutedBundleIDs, todayStart);
}

} // namespace pelmora
