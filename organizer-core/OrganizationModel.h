// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The organizer's values: what a scan offers, what an applied batch records in the
// journal, and what an apply or undo reports. Plain values, compared over all fields.

#include "organizer-core/OrganizerError.h"
#include "platform/Locale.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// 2001-01-01 00:00:00 UTC in seconds since 1970: the journal's origin of time.
inline constexpr std::int64_t referenceDateUnixSeconds = 978'307'200;

// A point in time as the journal stores it: seconds (with fraction) since
// 2001-01-01 00:00:00 UTC. Kept as that very double so that a record read back from
// the journal equals the one written.
struct Timestamp {
    double sinceReferenceDate = 0;

    static Timestamp fromUnix(std::int64_t seconds, std::int64_t nanoseconds);
    static Timestamp fromInstant(platform::Instant instant);
    // The nearest instant; times outside the years 1679 to 2261, which an Instant
    // cannot hold, are clamped.
    platform::Instant instant() const;
    // Whole seconds since 1970, rounded down; never clamped within int64's range, so
    // every time a file system can hold keeps its place.
    std::int64_t unixSeconds() const;

    auto operator<=>(const Timestamp&) const = default;
};

// Recognises one file-system object across time, even when another object takes its
// name: an object created later differs at least in its birth time.
struct FileIdentity {
    std::int32_t device = 0; // the kernel's encoding: major << 20 | minor
    std::uint64_t inode = 0;
    std::int64_t birthSeconds = 0; // 0 and 0 where the file system keeps no birth time
    std::int64_t birthNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One item that a scan offers for moving; identified by `name`.
struct OrganizationItem {
    std::string name;  // one path component in the organized folder
    std::string group; // the category folder it goes to
    Timestamp modified;
    std::int64_t bytes = 0; // for a folder, the size of its entry, not of its contents
    bool isDirectory = false;
    bool conflict = false; // its category folder held this name at scan time
    FileIdentity identity;
    bool operator==(const OrganizationItem&) const = default;
};

struct OrganizationIssue {
    std::string name;
    std::string reason; // the error's description
    bool operator==(const OrganizationIssue&) const = default;
};

// The result of one scan; held in memory only.
struct OrganizationPreview {
    std::string root;                    // absolute path with every symbolic link resolved
    std::vector<OrganizationItem> items; // in the file browser's name order
    std::int64_t skipped = 0;            // entries seen but not offered
    FileIdentity identity;               // of the organized folder at scan time
    // Every entry not offered, with why it stays (StayReason), in listing order.
    std::vector<OrganizationIssue> skippedItems;
    // Category folders (and the output folder) that the scan could not look into, by
    // their path inside the organized folder ("桌面分类/图片"), with the error. Their
    // items are offered all the same; an apply reports each one that cannot move.
    std::vector<OrganizationIssue> folderIssues;
    bool operator==(const OrganizationPreview&) const = default;
};

// One applied organization: the unit of the journal and of undo; identified by `id`.
struct MoveBatch {
    std::string id; // canonical upper-case UUID
    Timestamp createdAt;
    std::string root; // the preview's root
    FileIdentity identity;
    // As scanned, in preview order: until the apply has counted its moves, every chosen
    // item without a conflict; after that, only the items that moved, so that an undo
    // which brings all of them back closes the batch.
    std::vector<OrganizationItem> items;
    std::optional<std::int64_t> moved; // absent until the apply has counted its moves
    bool isRestored = false;           // set once an undo finished without any issue
    // The folders this batch's applies made, inside the organized folder ("桌面分类",
    // "桌面分类/文档"), in the order made: an undo removes those left empty.
    std::vector<std::string> createdFolders;
    bool watched = false; // made by the folder watcher rather than by a person's apply

    std::size_t count() const { return items.size(); }
    bool operator==(const MoveBatch&) const = default;
};

struct OrganizationResult {
    std::int64_t moved = 0;
    std::vector<OrganizationIssue> issues; // in item order
    // The final save of the journal record failed after the moves: they stand, and the
    // record saved before them still describes the batch (less exactly).
    std::optional<Failure> journalFailure;
    // Undo: folders the batch made that still hold something, so they stay (by their
    // path inside the organized folder).
    std::vector<std::string> keptFolders;
    bool operator==(const OrganizationResult&) const = default;
};

} // namespace desktop
