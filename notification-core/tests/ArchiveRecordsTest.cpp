// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory archive's merge against the archive file's own merge, over random polls
// with repeated ids, equal times, changed records and a cap.

#include "notification-core/ArchiveRecords.h"
#include "notification-core/HistoryStore.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace pelmora;
using namespace std::chrono;

namespace {

Timestamp at(int s) {
    return Timestamp(seconds(1'700'000'000 + s));
}

NotificationRecord make(const std::string& id, int delivered, int firstSeen,
                        std::string name = "") {
    return NotificationRecord(id, 0, "com.app", std::move(name), "", "",
                              NotificationRecord::Kind::delivered(), at(delivered), at(firstSeen));
}

// `merged` is a valid outcome of the rule with `cap`: newest first, the right size, only
// records of the full merge, and nothing newer left out (equal times may go either way).
void expectValidOutcome(const std::vector<NotificationRecord>& merged,
                        const std::vector<NotificationRecord>& full, std::size_t cap) {
    ASSERT_EQ(merged.size(), std::min(cap, full.size()));
    EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
        return a.deliveredAt > b.deliveredAt;
    }));
    std::map<std::string, NotificationRecord> byId;
    for (const auto& r : full)
        byId.emplace(r.id, r);
    std::set<std::string> seen;
    for (const auto& r : merged) {
        ASSERT_TRUE(byId.count(r.id)) << r.id;
        EXPECT_EQ(r, byId.at(r.id));
        EXPECT_TRUE(seen.insert(r.id).second) << "repeated " << r.id;
    }
    if (merged.empty())
        return;
    for (const auto& r : full) {
        if (!seen.count(r.id)) {
            EXPECT_LE(r.deliveredAt, merged.back().deliveredAt) << r.id << " was dropped";
        }
    }
}

} // namespace

TEST(ArchiveRecords, MergeFollowsTheArchiveRule) {
    // Existing 10:00, incoming 12:00 with a new name: one record, new name, 10:00 kept.
    ArchiveRecords records({make("a", 5, 10, "old")});
    const RecordRef before = records.ref(0);
    auto change = records.merge({make("a", 5, 12, "new")}, 30'000);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].appName, "new");
    EXPECT_EQ(records[0].firstSeenAt, at(10));
    EXPECT_TRUE(change.changed);
    EXPECT_EQ(change.oldToNew, std::vector<std::ptrdiff_t>{0});
    EXPECT_EQ(before->record.appName, "old"); // a shared record never changes

    // Re-reading the same events changes nothing and keeps the very same objects.
    const RecordRef same = records.ref(0);
    change = records.merge({make("a", 5, 20, "new")}, 30'000);
    EXPECT_FALSE(change.changed);
    EXPECT_EQ(records.ref(0), same);

    // Among incoming records of one id the last wins with the earliest firstSeenAt.
    change = records.merge({make("b", 6, 3, "first"), make("b", 6, 9, "last")}, 30'000);
    EXPECT_EQ(records[0], make("b", 6, 3, "last"));
}

TEST(ArchiveRecords, CapDropsTheOldest) {
    std::vector<NotificationRecord> incoming;
    for (int i = 0; i < 30'005; ++i)
        incoming.push_back(make("id" + std::to_string(i), i, 0));
    ArchiveRecords records;
    records.merge(incoming, 30'000);
    ASSERT_EQ(records.size(), 30'000u);
    EXPECT_EQ(records[0].id, "id30004");
    EXPECT_EQ(records[29'999].id, "id5");
}

TEST(ArchiveRecords, LoadedListWithRepeatsAndDisorderIsPutRightByTheFirstMerge) {
    ArchiveRecords records({make("a", 1, 0, "first"), make("b", 3, 0), make("a", 2, 0, "second")});
    EXPECT_EQ(records.size(), 3u); // as loaded, until something is merged
    const auto change = records.merge({}, 30'000);
    EXPECT_TRUE(change.changed);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, "b");
    EXPECT_EQ(records[1], make("a", 1, 0, "first"));
    EXPECT_EQ(change.oldToNew, (std::vector<std::ptrdiff_t>{1, 0, -1}));
}

TEST(ArchiveRecords, RandomPollsAgreeWithTheRule) {
    std::mt19937 random(20231114);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const char* names[] = {"", "x", "y"};
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t cap = 5 + std::size_t(pick(40));
        std::vector<NotificationRecord> loaded;
        for (int i = pick(30); i > 0; --i)
            loaded.push_back(
                make("id" + std::to_string(pick(50)), pick(20), pick(20), names[pick(3)]));
        ArchiveRecords records(loaded);
        std::vector<NotificationRecord> current = loaded;
        for (int poll = 0; poll < 8; ++poll) {
            std::vector<NotificationRecord> incoming;
            for (int i = pick(25); i > 0; --i)
                incoming.push_back(
                    make("id" + std::to_string(pick(50)), pick(20), pick(20), names[pick(3)]));
            std::vector<RecordRef> before;
            for (std::size_t i = 0; i < records.size(); ++i)
                before.push_back(records.ref(i));

            const auto full = HistoryStore::merge(current, incoming, SIZE_MAX);
            const auto change = records.merge(incoming, cap);
            const auto merged = records.toVector();
            expectValidOutcome(merged, full, cap);
            // The index by id knows exactly the records that are there.
            for (std::size_t i = 0; i < records.size(); ++i)
                EXPECT_EQ(records.find(records[i].id), &records[i]);
            for (const auto& r : full) {
                const bool kept = std::any_of(merged.begin(), merged.end(),
                                              [&](const auto& m) { return m.id == r.id; });
                if (!kept) {
                    EXPECT_EQ(records.find(r.id), nullptr) << r.id;
                }
            }

            if (!change.changed) {
                EXPECT_EQ(merged, current);
            } else {
                // Every mapped position holds that record, or one with its id and time.
                ASSERT_EQ(change.oldToNew.size(), before.size());
                std::set<std::ptrdiff_t> targets;
                for (std::size_t p = 0; p < before.size(); ++p) {
                    const auto q = change.oldToNew[p];
                    if (q < 0)
                        continue;
                    EXPECT_TRUE(targets.insert(q).second);
                    EXPECT_EQ(records[std::size_t(q)].id, before[p]->record.id);
                    EXPECT_EQ(records[std::size_t(q)].deliveredAt, before[p]->record.deliveredAt);
                    if (records[std::size_t(q)] == before[p]->record) {
                        EXPECT_EQ(records.ref(std::size_t(q)), before[p])
                            << "unchanged records are kept";
                    }
                }
                // Once sorted, kept records stay in their relative order.
                std::ptrdiff_t last = -1;
                for (auto q : change.oldToNew) {
                    if (q < 0 || poll == 0)
                        continue;
                    EXPECT_GT(q, last);
                    last = q;
                }
            }
            current = merged;
        }
        // Filtering walks the same list.
        FilterState state;
        state.searchText = " X";
        const std::set<std::string> muted;
        const RecordFilter filter(state, muted, at(0));
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < current.size(); ++i)
            if (current[i].appName == "x")
                expected.push_back(i);
        EXPECT_EQ(records.filter(filter), expected);
    }
}

TEST(ArchiveRecords, ClearReportsEveryRowGone) {
    ArchiveRecords records({make("a", 1, 0), make("b", 0, 0)});
    const auto change = records.clear();
    EXPECT_TRUE(change.changed);
    EXPECT_EQ(change.oldToNew, (std::vector<std::ptrdiff_t>{-1, -1}));
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(records.clear().changed);
    records.merge({make("a", 1, 0)}, 10);
    EXPECT_EQ(records.size(), 1u);
}
