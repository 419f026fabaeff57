// SPDX-License-Identifier: GPL-3.0-or-later
#include "OrganizerWorld.h"

#include "organizer-core/JournalRecords.h"
#include "testsupport/ChildProcess.h"

#include <algorithm>
#include <cerrno>

using namespace desktop;
using namespace organizer_test;

namespace {

// Reads back the single record a test expects in the journal. If the file count is not one, or the
// record can't be parsed, it adds a non-fatal failure and returns a default MoveBatch, so the
// caller runs on and its later checks compare against empty values. The first reported failure is
// the one to read.
MoveBatch onlyBatch(const World& w) {
    const auto files = journalFiles(w.journal);
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " journal files";
        return {};
    }
    auto batch = readBatch(readText(w.journal / *files.begin()));
    if (!batch) {
        ADD_FAILURE() << batch.error().description();
        return {};
    }
    return *batch;
}

// A failed fstat counts as "not a folder", so fsync below would log that descriptor as a file.
bool isFolder(int fd) {
    struct stat s {};
    return ::fstat(fd, &s) == 0 && S_ISDIR(s.st_mode);
}

// Fails chosen system calls and logs the journal writer's durable steps; everything
// else goes to the real calls.
struct InjectedCalls : SystemCalls {
    // Mutable, like the step log, because the overrides are const and still have to record what
    // was asked of them.
    mutable int replacingRenames = 0;
    int failReplacingRenameNumber = 0; // 1 = the first save's rename
    bool failFolderSync = false;
    std::size_t largestWrite = 0; // 0: no limit; else writes come back short
    std::string failMoveOf;       // a name whose exclusive rename fails
    int moveError = EXDEV;
    // Left unset, the real figures pass through. When set, it is rounded down to whole 4096-byte
    // blocks.
    std::optional<std::uint64_t> freeBytes; // what statvfs reports as available
    mutable std::vector<std::string> steps; // "file synced", "renamed", "folder synced"

    ssize_t write(int fd, const void* bytes, std::size_t count) const override {
        // Caps one call, not the whole transfer. With a limit of 7, a 20-byte record needs three
        // calls (7, 7 and 6 bytes), so a caller that ignores the returned count would leave a
        // truncated file.
        if (largestWrite != 0)
            count = std::min(count, largestWrite);
        return SystemCalls::write(fd, bytes, count);
    }
    int fsync(int fd) const override {
        // File and folder syncs arrive through the same call, so the descriptor's type is what
        // tells a record's content from its directory entry.
        const bool folder = isFolder(fd);
        // Fails folder syncs alone. The file sync and the rename have gone through by then, which
        // puts the failure at the last step of a save. An injected failure is not logged.
        if (folder && failFolderSync) {
            errno = EIO;
            return -1;
        }
        steps.push_back(folder ? "folder synced" : "file synced");
        return SystemCalls::fsync(fd);
    }
    int renameat(int a, const char* from, int b, const char* to) const override {
        // The counter goes up before the comparison, so the first rename is number 1 and the
        // default of 0 matches no call. Failed attempts are counted too: with 2, the first rename
        // succeeds, the second fails and a third would succeed.
        if (++replacingRenames == failReplacingRenameNumber) {
            errno = ENOSPC;
            return -1;
        }
        steps.push_back("renamed");
        return SystemCalls::renameat(a, from, b, to);
    }
    int statvfs(const char* path, struct ::statvfs* out) const override {
        // The real call runs first, so a bad path still fails as usual and the other fields hold
        // real values. Block size and block count are then overwritten together, since free space
        // is their product.
        const int r = SystemCalls::statvfs(path, out);
        if (r == 0 && freeBytes) {
            out->f_frsize = 4096;
            out->f_bavail = *freeBytes / 4096;
        }
        return r;
    }
    int renameNoReplace(int a, const char* from, int b, const char* to) const override {
        // Compares the text of the source name, not the pointer. Only this exclusive rename is
        // affected; the journal's replacing renames go through renameat above and keep their own
        // failure switch.
        if (from == failMoveOf) {
            errno = moveError;
            return -1;
        }
        return SystemCalls::renameNoReplace(a, from, b, to);
    }
};

} // namespace

// The basic path from scan to apply to journal. Four files are scanned and three of them chosen,
// together with a name the scan did not contain.
TEST(OrganizerApply, MovesChosenItemsAndRecordsTheBatch) {
    World w;
    w.write("a.pdf", "A");
    w.write("b.png", "B");
    w.write("c.mp3", "C");
    w.write("d.txt", "D");
    const auto p = w.scan();
    std::string id;
    auto r = w.organizer.apply(p, {"a.pdf", "b.png", "c.mp3", "missing.txt"}, &id);
    ASSERT_TRUE(r) << r.error().description();
    // The first value is the number of items moved, the second the list of issues. "missing.txt"
    // matches nothing in the preview and is passed over without an issue, so the count is 3 and
    // not 4.
    EXPECT_EQ(*r, (OrganizationResult{3, {}, {}, {}}));
    EXPECT_EQ(readText(w.output() / "文档" / "a.pdf"), "A");
    EXPECT_EQ(readText(w.output() / "图片" / "b.png"), "B");
    EXPECT_EQ(readText(w.output() / "音频" / "c.mp3"), "C");
    // d.txt was scanned but not chosen, so it stays beside the new output folder.
    EXPECT_EQ(namesIn(w.folder), (std::set<std::string>{"d.txt", "桌面分类"}));

    const MoveBatch batch = onlyBatch(w);
    // The id handed out through the pointer must be the one on disk, because a caller passes it to
    // restore later.
    EXPECT_EQ(batch.id, id);
    EXPECT_EQ(namesIn(w.journal), (std::set<std::string>{batch.id + ".json", "write.lock"}))
        << "no temporary file stays behind";
    // The id is already in canonical form: canonicalising it again changes nothing. The record's
    // file name is built from the same text.
    EXPECT_EQ(canonicalBatchId(batch.id), batch.id);
    // Exact equality works because the clock belongs to the test world and is not advanced between
    // apply and this check.
    EXPECT_EQ(batch.createdAt, Timestamp::fromInstant(w.time.now()));
    EXPECT_EQ(batch.root, p.root);
    EXPECT_EQ(batch.identity, p.identity);
    EXPECT_EQ(batch.moved, 3);
    EXPECT_FALSE(batch.isRestored);
    ASSERT_EQ(batch.count(), 3u);
    EXPECT_EQ(batch.items[0], p.items[0]); // as scanned, in preview order
    EXPECT_EQ(batch.items[2].name, "c.mp3");
}

TEST(OrganizerApply, ReplacedItemBecomesAnIssueAndTheRestMoves) {
    World w;
    w.write("a.txt", "A");
    w.write("b.txt", "B");
    w.write("c.txt", "C");
    const auto p = w.scan();
    // Puts a different file under the scanned name. Apply has to notice that the object changed,
    // since the name still matches.
    fs::remove(w.folder / "b.txt");
    w.write("b.txt", "new B");
    // The other way an item can change: the object still exists, but its scanned name is gone.
    // Both cases give the same changedItem text.
    fs::rename(w.folder / "c.txt", w.folder / "c2.txt");
    auto r = w.organizer.apply(p, World::allNames(p));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r,
              (OrganizationResult{1, {{"b.txt", changedItem}, {"c.txt", changedItem}}, {}, {}}));
    EXPECT_EQ(readText(w.folder / "b.txt"), "new B");
    EXPECT_EQ(readText(w.output() / "文档" / "a.txt"), "A");
    const MoveBatch batch = onlyBatch(w);
    ASSERT_EQ(batch.count(), 1u); // items left in place are not the batch's to undo
    EXPECT_EQ(batch.items[0].name, "a.txt");
    EXPECT_EQ(batch.moved, 1);

    // So an undo that brings back what moved closes the batch at once.
    auto undone = w.organizer.restore(batch.id);
    ASSERT_TRUE(undone) << undone.error().description();
    // Only a.txt was recorded, so bringing back that one item completes the undo. Had b.txt and
    // c.txt been in the batch, they could have kept it open.
    EXPECT_EQ(*undone, (OrganizationResult{1, {}, {}, {}}));
    EXPECT_TRUE(onlyBatch(w).isRestored);
    EXPECT_EQ(readText(w.folder / "b.txt"), "new B");
}

// The destination was free at scan time and is taken by the time of the move. The outcome is an
// issue for that item, with both files keeping their content, rather than a failure of the whole
// call.
TEST(OrganizerApply, OccupiedDestinationIsNeverReplaced) {
    World w;
    w.write("a.txt", "mine");
    const auto p = w.scan();
    w.write("桌面分类/文档/a.txt", "someone else's"); // appeared after the scan
    auto r = w.organizer.apply(p, {"a.txt"});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (OrganizationResult{0, {{"a.txt", destinationExists}}, {}, {}}));
    EXPECT_EQ(readText(w.folder / "a.txt"), "mine");
    EXPECT_EQ(readText(w.output() / "文档" / "a.txt"), "someone else's");
    // Zero here means the final record was written with nothing moved. That differs from an empty
    // count, which is what remains when the final record was not written.
    EXPECT_EQ(onlyBatch(w).moved, 0); // still written and listed
}

// Two obstacles stand where category folders belong: a link to a real directory for the images and
// a plain file for the documents. Both are refused with ENOTDIR, so a link is not followed even
// though its target is a usable folder.
TEST(OrganizerApply, LinkOrFileInACategoryFolderPlaceIsNeverEntered) {
    World w;
    w.write("a.png", "A");
    w.write("b.png", "B");
    w.write("c.txt", "C");
    const auto p = w.scan();
    const fs::path elsewhere = w.dir.make("elsewhere");
    fs::create_directories(w.output());
    fs::create_directory_symlink(elsewhere, w.output() / "图片");
    w.write("桌面分类/文档", "a file");
    auto r = w.organizer.apply(p, World::allNames(p));
    ASSERT_TRUE(r);
    const std::string notAFolder = "打开文件夹失败：" + errorText(ENOTDIR);
    // The failure is repeated for each item bound for the blocked folder, so a.png and b.png both
    // get an issue. The call itself still succeeds with 0 moved.
    EXPECT_EQ(
        *r, (OrganizationResult{
                0, {{"a.png", notAFolder}, {"b.png", notAFolder}, {"c.txt", notAFolder}}, {}, {}}));
    EXPECT_TRUE(namesIn(elsewhere).empty());
    EXPECT_EQ(namesIn(w.folder), (std::set<std::string>{"a.png", "b.png", "c.txt", "桌面分类"}));
}

// The path and the file name are the same as at scan time, but the folder is a new object. Apply
// compares the folder's identity, not its path, and gives up before writing a record.
TEST(OrganizerApply, ReplacedOrganizedFolderStopsEverything) {
    World w;
    w.write("a.txt");
    const auto p = w.scan();
    fs::rename(w.folder, w.dir.path() / "Desktop-old");
    fs::create_directory(w.folder);
    w.write("a.txt");
    auto r = w.organizer.apply(p, {"a.txt"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description(), changedFolder);
    EXPECT_TRUE(journalFiles(w.journal).empty());
    EXPECT_EQ(namesIn(w.folder), (std::set<std::string>{"a.txt"}));
}

TEST(OrganizerApply, FailedMoveIsAnIssueWithTheSystemText) {
    World w;
    w.write("a.txt");
    w.write("b.txt");
    InjectedCalls calls;
    calls.failMoveOf = "a.txt"; // as if the category folder were a mount point
    const Organizer organizer = w.organizerWith(calls);
    const auto p = w.scan();
    auto r = organizer.apply(p, World::allNames(p));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r,
              (OrganizationResult{1, {{"a.txt", "移动文件失败：" + errorText(EXDEV)}}, {}, {}}));
    EXPECT_TRUE(fs::exists(w.folder / "a.txt"));
}

// The record is saved before any folder is made or item moved. When that first save fails, the
// whole call fails and the desktop is as it was, without even an empty output folder.
TEST(OrganizerApply, FirstSaveFailureMovesNothing) {
    World w;
    w.write("a.txt");
    InjectedCalls calls;
    calls.failReplacingRenameNumber = 1;
    const auto p = w.scan();
    auto r = w.organizerWith(calls).apply(p, {"a.txt"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().platformError()->code, ENOSPC);
    EXPECT_TRUE(fs::exists(w.folder / "a.txt"));
    EXPECT_FALSE(fs::exists(w.output()));
    EXPECT_EQ(namesIn(w.journal), std::set<std::string>{"write.lock"}) << "temporary file removed";
}

TEST(OrganizerApply, LastSaveFailureStillLeavesAnUndoableBatch) {
    World w;
    w.write("a.txt");
    w.write("b.txt");
    InjectedCalls calls;
    // Number 1 is the save before the moves, number 2 the one after them. Failing the second
    // leaves files moved while the journal still holds the first record.
    calls.failReplacingRenameNumber = 2;
    const auto p = w.scan();
    std::string id;
    auto r = w.organizerWith(calls).apply(p, World::allNames(p), &id);
    // The moves are reported with the failure, never hidden behind it.
    ASSERT_TRUE(r) << r.error().description();
    EXPECT_EQ(r->moved, 2);
    EXPECT_TRUE(r->issues.empty());
    // A late save failure travels inside a successful result. Callers that look only at whether
    // the call succeeded would miss it.
    ASSERT_TRUE(r->journalFailure);
    ASSERT_TRUE(r->journalFailure->platformError());
    EXPECT_EQ(r->journalFailure->platformError()->code, ENOSPC);
    const MoveBatch batch = onlyBatch(w);
    EXPECT_EQ(batch.id, id);
    // The first record lists the items but has no count yet. The failed rename left that record in
    // place, and its item list is enough for the undo below to find both files.
    EXPECT_EQ(batch.moved, std::nullopt);
    EXPECT_TRUE(namesIn(w.folder).contains("桌面分类"));
    EXPECT_FALSE(fs::exists(w.folder / "a.txt"));

    auto undone = w.organizer.restore(batch.id);
    ASSERT_TRUE(undone) << undone.error().description();
    EXPECT_EQ(*undone, (OrganizationResult{2, {}, {}, {}}));
    EXPECT_TRUE(fs::exists(w.folder / "a.txt"));
    EXPECT_TRUE(fs::exists(w.folder / "b.txt"));
}

// Space is checked for both saves up front, so that the final one does not run out after files
// have moved. With 4096 bytes free the call is refused; with 8192, which is two blocks, the same
// preview goes through.
TEST(OrganizerApply, JournalWithoutRoomForBothRecordsRefusesBeforeAnything) {
    World w;
    w.write("a.txt");
    w.write("b.txt");
    const auto p = w.scan();
    InjectedCalls calls;
    // One block takes the first record, but not the final one beside it.
    calls.freeBytes = 4096;
    auto r = w.organizerWith(calls).apply(p, World::allNames(p));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(OrganizerError::Kind::journalFull)) << r.error().description();
    EXPECT_EQ(r.error().description(), "整理记录所在的磁盘空间不足，未移动任何项目。");
    EXPECT_TRUE(journalFiles(w.journal).empty());
    EXPECT_FALSE(fs::exists(w.output()));

    calls.freeBytes = 2 * 4096; // room for both
    // The earlier preview can be used again because the refusal changed nothing on the desktop.
    r = w.organizerWith(calls).apply(p, World::allNames(p));
    ASSERT_TRUE(r) << r.error().description();
    EXPECT_EQ(r->moved, 2);
}

TEST(OrganizerApply, EverySaveIsSyncedIntoPlaceAndComplete) {
    World w;
    w.write("a.txt");
    w.write("b.png");
    InjectedCalls calls;
    calls.largestWrite = 7; // a disk that takes a few bytes per call
    const auto p = w.scan();
    auto r = w.organizerWith(calls).apply(p, World::allNames(p));
    ASSERT_TRUE(r) << r.error().description();
    // Two saves (before and after the moves), each: content, then name, then folder.
    const std::vector<std::string> save = {"file synced", "renamed", "folder synced"};
    std::vector<std::string> twice = save;
    twice.insert(twice.end(), save.begin(), save.end());
    // The order matters for a crash. Syncing content before the rename keeps a half-written file
    // from taking the final name, and syncing the folder afterwards makes the name itself durable.
    // Two saves of three steps give six entries.
    EXPECT_EQ(calls.steps, twice);
    const MoveBatch batch = onlyBatch(w);
    // Reading back the full item list shows that the 7-byte writes were continued until the record
    // was complete.
    EXPECT_EQ(batch.items, p.items);
    EXPECT_EQ(batch.moved, 2);
    EXPECT_EQ(namesIn(w.journal), (std::set<std::string>{batch.id + ".json", "write.lock"}));
}

// The rename has already happened when the folder sync fails, yet the save still counts as failed.
// The error text has to name the record file, hence the search for ".json".
TEST(OrganizerApply, FailedFolderSyncIsASaveFailure) {
    World w;
    w.write("a.txt");
    InjectedCalls calls;
    calls.failFolderSync = true;
    const auto p = w.scan();
    auto r = w.organizerWith(calls).apply(p, {"a.txt"});
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().platformError());
    EXPECT_EQ(r.error().platformError()->code, EIO);
    EXPECT_NE(r.error().description().find(".json"), std::string::npos) << r.error().description();
    // The record may not survive a crash, so nothing moves on its strength.
    EXPECT_TRUE(fs::exists(w.folder / "a.txt"));
    EXPECT_FALSE(fs::exists(w.output()));
}

TEST(OrganizerApply, UnwritableFolderFailsWhileMakingTheOutputFolder) {
    // Root is not held back by file permissions, so the call under test must run as another user.
    // Only root can hand over the journal and switch to that user.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the body as another user than the files' owner";
    World w;
    w.write("a.txt");
    const auto p = w.scan();
    // The journal belongs to the unprivileged user; the organized folder does not.
    fs::create_directories(w.journal);
    ASSERT_EQ(chown(w.journal.c_str(), testsupport::unprivilegedUid, testsupport::unprivilegedGid),
              0);
    // The unprivileged user must be able to pass through the test directory to reach the journal
    // and the organized folder. Without this the call could fail earlier and with a different
    // message.
    chmod(w.dir.path().c_str(), 0755);
    const std::string expected = "创建分类文件夹失败：" + errorText(EACCES);
    // The outcome comes back as an exit status: 0 for the expected failure, 1 if apply succeeded,
    // 2 for any other error text. The parent checks everything else on disk.
    const auto child = testsupport::runUnprivileged([&] {
        auto r = w.organizer.apply(p, {"a.txt"});
        if (r)
            return 1;
        return r.error().description() == expected ? 0 : 2;
    });
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_TRUE(fs::exists(w.folder / "a.txt"));
    // Recorded before the failure, with nothing counted: undo passes over every item.
    const MoveBatch batch = onlyBatch(w);
    // The run stopped between the two saves, so the count is still empty.
    EXPECT_EQ(batch.moved, std::nullopt);
    auto undone = w.organizer.restore(batch.id);
    ASSERT_TRUE(undone) << undone.error().description();
    // The item is still in its original place, which counts as nothing to do rather than as
    // missing. With no issues left, the batch closes with 0 moved.
    EXPECT_EQ(*undone, (OrganizationResult{0, {}, {}, {}}));
    EXPECT_TRUE(onlyBatch(w).isRestored);
}
