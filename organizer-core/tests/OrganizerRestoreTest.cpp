// SPDX-License-Identifier: GPL-3.0-or-later
#include "OrganizerWorld.h"

#include "organizer-core/JournalRecords.h"
#include "testsupport/ChildProcess.h"

#include <cerrno>
#include <functional>

using namespace desktop;
using namespace organizer_test;

namespace {

// Applies every item of a fresh scan and returns the batch's id.
std::string applyAll(World& w) {
    const auto p = w.scan();
    auto r = w.organizer.apply(p, World::allNames(p));
    // These checks don't stop the helper, so the return below tests the history again before using
    // it and falls back to an empty id.
    EXPECT_TRUE(r && r->issues.empty());
    // The newest batch comes first in the history, so the front entry is the one just made. Tests
    // that apply twice must advance the clock in between for this to hold.
    auto h = w.organizer.history();
    EXPECT_TRUE(h && !h->empty());
    return h && !h->empty() ? h->front().id : std::string();
}

} // namespace

// A full round trip: contents return, the folders made for the batch disappear, and a second undo
// of the same batch is refused instead of reporting 0 moved.
TEST(OrganizerRestore, MovesEverythingBackOnceAndLeavesTheFolderAsItWas) {
    World w;
    w.write("a.txt", "A");
    w.write("b.png", "B");
    const std::string id = applyAll(w);

    auto r = w.organizer.restore(id);
    ASSERT_TRUE(r) << r.error().description();
    EXPECT_EQ(*r, (OrganizationResult{2, {}, {}, {}}));
    EXPECT_EQ(readText(w.folder / "a.txt"), "A");
    EXPECT_EQ(readText(w.folder / "b.png"), "B");
    // The folders the batch made are gone again.
    EXPECT_EQ(namesIn(w.folder), (std::set<std::string>{"a.txt", "b.png"}));

    auto h = w.organizer.history();
    ASSERT_TRUE(h);
    // The record stays in the history after an undo. It is marked as restored, not deleted.
    EXPECT_TRUE(h->front().isRestored);
    EXPECT_EQ(h->front().moved, 2) << "undo never changes the moved count";

    auto again = w.organizer.restore(id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().description(), "该批次已撤销");
}

// Undo removes a folder on two conditions: the batch created it, and it is empty. A folder the
// batch made but can't remove is named in the result; one that existed before is left without
// mention.
TEST(OrganizerRestore, FoldersThatHoldSomethingStayAndAreNamed) {
    World w;
    w.write("keep/old.txt"); // the user's own folder: never the batch's to remove
    // Creating this category also creates the output folder above it, so neither belongs to the
    // batch that follows.
    fs::create_directories(w.output() / "文档"); // there before the batch
    w.write("a.txt");
    w.write("b.png");
    w.write("c.mp3");
    const std::string id = applyAll(w);
    // The user drops a file of their own into a category folder the batch made.
    w.write("桌面分类/图片/mine.jpg");
    auto r = w.organizer.restore(id);
    ASSERT_TRUE(r) << r.error().description();
    EXPECT_EQ(r->moved, 3);
    // The images folder was made by the batch but now holds mine.jpg, so it is kept and named. The
    // documents folder is empty again and also stays, but it is not listed because it was there
    // first.
    EXPECT_EQ(r->keptFolders, (std::vector<std::string>{"桌面分类/图片"}));
    // 音频 went; 文档 was not the batch's; the output folder was not the batch's either.
    EXPECT_EQ(namesIn(w.output()), (std::set<std::string>{"图片", "文档"}));

    // A batch that made the output folder names it too when it must stay.
    World v;
    v.write("a.txt");
    const std::string second = applyAll(v);
    v.write("桌面分类/notes.txt");
    r = v.organizer.restore(second);
    ASSERT_TRUE(r) << r.error().description();
    // Here the batch made both levels. The category folder empties and goes, while notes.txt holds
    // the output folder in place, so that one is named.
    EXPECT_EQ(r->keptFolders, (std::vector<std::string>{"桌面分类"}));
    EXPECT_EQ(namesIn(v.output()), (std::set<std::string>{"notes.txt"}));
}

// Undo can be repeated until each item is back. An item that can't be found keeps the batch open,
// and a later call picks up what remains.
TEST(OrganizerRestore, RenamedItemStaysOpenUntilItIsBack) {
    World w;
    w.write("a.txt");
    w.write("b.txt");
    w.write("c.txt");
    const std::string id = applyAll(w);
    const fs::path category = w.output() / "文档";
    // The file is still in the category folder, but undo looks for it under its recorded name and
    // does not search for the object under other names.
    fs::rename(category / "b.txt", category / "b renamed.txt");

    auto r = w.organizer.restore(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (OrganizationResult{2, {{"b.txt", missingItem}}, {}, {}}));
    EXPECT_FALSE(w.organizer.history()->front().isRestored);

    fs::rename(category / "b renamed.txt", category / "b.txt");
    r = w.organizer.restore(id);
    ASSERT_TRUE(r);
    // The count covers what this call moved, not the batch's total: 2 the first time, 1 now. Items
    // already back in place raise no issue, so the batch can close.
    EXPECT_EQ(*r, (OrganizationResult{1, {}, {}, {}})); // a and c are passed over
    EXPECT_TRUE(w.organizer.history()->front().isRestored);
    EXPECT_EQ(namesIn(w.folder), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// Four files, three ways to fail: the old place is taken, another object sits under the moved
// name, or the file is gone. The fourth shows that the failures don't hold up the rest.
TEST(OrganizerRestore, ItemsThatCannotComeBackAreIssues) {
    World w;
    w.write("occupied.txt", "moved");
    w.write("replaced.txt", "moved");
    w.write("deleted.txt");
    w.write("fine.txt");
    const std::string id = applyAll(w);
    const fs::path category = w.output() / "文档";
    w.write("occupied.txt", "new file by the user");
    fs::remove(category / "replaced.txt");
    // The name matches but the object does not. Undo must not bring back a file the batch did not
    // move, so this is reported as missing, just like the deleted one.
    w.write("桌面分类/文档/replaced.txt", "another object");
    fs::remove(category / "deleted.txt");

    auto r = w.organizer.restore(id);
    ASSERT_TRUE(r);
    // The issues come in name order, not in the order the test created the files, and the list
    // comparison depends on that order.
    EXPECT_EQ(*r, (OrganizationResult{1,
                                      {{"deleted.txt", missingItem},
                                       {"occupied.txt", destinationExists},
                                       {"replaced.txt", missingItem}},
                                      {},
                                      {}}));
    EXPECT_EQ(readText(w.folder / "occupied.txt"), "new file by the user");
    // The moved file stays in its category when its old place is taken, so neither version is lost
    // and the undo can be tried again.
    EXPECT_EQ(readText(category / "occupied.txt"), "moved");
    EXPECT_EQ(readText(category / "replaced.txt"), "another object");
    EXPECT_FALSE(fs::exists(w.folder / "replaced.txt"));
}

// A missing output folder is not an error of the whole call. Each item gets its own issue, so the
// undo can be repeated if the folder comes back.
TEST(OrganizerRestore, MissingOutputFolderMakesEveryItemMissing) {
    World w;
    w.write("a.txt");
    w.write("b.png");
    const std::string id = applyAll(w);
    fs::rename(w.output(), w.dir.path() / "moved away");
    auto r = w.organizer.restore(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r,
              (OrganizationResult{0, {{"a.txt", missingItem}, {"b.png", missingItem}}, {}, {}}));
}

// Undo checks the identity of the organized folder just as apply does. The new folder has the
// recorded path but is another object, so nothing is moved into it.
TEST(OrganizerRestore, ReplacedOrganizedFolderStopsTheUndo) {
    World w;
    w.write("a.txt");
    const std::string id = applyAll(w);
    fs::rename(w.folder, w.dir.path() / "Desktop-old");
    fs::create_directory(w.folder);
    auto r = w.organizer.restore(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description(), changedFolder);
    EXPECT_TRUE(fs::exists(w.dir.path() / "Desktop-old" / "桌面分类" / "文档" / "a.txt"));
}

// The link leads to the very folder that holds the right file, and the undo still refuses to go
// through it. Unlike a missing output folder, this fails the whole call instead of giving an issue
// for each item.
TEST(OrganizerRestore, OutputFolderReplacedByALinkEndsTheUndo) {
    World w;
    w.write("a.txt");
    const std::string id = applyAll(w);
    fs::rename(w.output(), w.dir.path() / "real-output");
    fs::create_directory_symlink(w.dir.path() / "real-output", w.output());
    auto r = w.organizer.restore(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description(), "打开文件夹失败：" + errorText(ENOTDIR));
    EXPECT_FALSE(fs::exists(w.folder / "a.txt"));
}

TEST(OrganizerRestore, RefusesIdsThatAreNoUuid) {
    World w;
    // The id becomes part of a file name, so it is checked before use. The last entry has the
    // length and hyphens of a UUID, 36 characters, and differs only in its final slash; checking
    // the length alone would let it pass.
    for (const char* bad : {"../write", "", "x.json", "00000000-0000-0000-0000-00000000000/"}) {
        auto r = w.organizer.restore(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().is(OrganizerError::Kind::invalidPath)) << bad;
    }
    // Well formed but unknown, so it gets past the format check and fails with ENOENT. It is given
    // in lower case and reported in upper case, which shows the id is canonicalised first.
    auto unknown = w.organizer.restore("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    ASSERT_FALSE(unknown);
    ASSERT_TRUE(unknown.error().platformError());
    EXPECT_EQ(unknown.error().platformError()->code, ENOENT);
    EXPECT_EQ(unknown.error().description(), "找不到批次 0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9。");
}

TEST(OrganizerJournal, HistoryIsNewestFirstAndIgnoresOtherFiles) {
    World w;
    w.write("1.txt");
    const std::string first = applyAll(w);
    // The test clock moves only when told to. Without this step both batches would carry the same
    // time and the order checked below would not be settled by it.
    w.time.advance(std::chrono::hours(1));
    w.write("2.txt");
    const std::string second = applyAll(w);
    // A crash between writing and renaming leaves this, which is never read.
    w.dir.write("History/." + first + ".json.0a1b2c3d.tmp", "{half");
    w.dir.write("History/notes.txt", "not a batch");

    auto h = w.organizer.history();
    ASSERT_TRUE(h) << h.error().description();
    ASSERT_EQ(h->size(), 2u);
    EXPECT_EQ((*h)[0].id, second);
    EXPECT_EQ((*h)[1].id, first);
    EXPECT_GT((*h)[0].createdAt, (*h)[1].createdAt);
}

TEST(OrganizerJournal, OnlyRegularFilesNamedAsBatchesAreRead) {
    World w;
    w.write("1.txt");
    const std::string id = applyAll(w);
    std::string lower = id;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // A valid id in canonical form that belongs to no batch, so the link and the folder below are
    // named correctly and must be rejected for their type.
    const std::string other = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    // The content of a genuine record. The copies made from it would parse, so it is their names
    // that rule them out.
    const std::string record = readText(w.journal / (id + ".json"));
    // Each is something that is not a batch: history passes over it.
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a file manager's copy", [&] { w.dir.write("History/" + id + " (copy).json", record); }},
        {"a lower-case id", [&] { w.dir.write("History/" + lower + ".json", record); }},
        {"not a batch at all", [&] { w.dir.write("History/notes.json", "{"); }},
        {"a link named as a batch",
         [&] { fs::create_symlink(w.journal / (id + ".json"), w.journal / (other + ".json")); }},
        {"a folder named as a batch", [&] { fs::create_directory(w.journal / (other + ".json")); }},
    };
    for (const auto& c : cases) {
        // Each case is created just before its own check. The last two use the same name and could
        // not exist side by side.
        c.make();
        auto h = w.organizer.history();
        ASSERT_TRUE(h) << c.what << ": " << h.error().description();
        ASSERT_EQ(h->size(), 1u) << c.what;
        EXPECT_EQ(h->front().id, id) << c.what;
        // Clears the journal down to the real record and its lock file before the next case. The
        // names are a set collected beforehand, so deleting files does not disturb the loop, and
        // removing the link leaves its target alone.
        for (const auto& name : namesIn(w.journal)) {
            if (name != id + ".json" && name != "write.lock")
                fs::remove(w.journal / name);
        }
    }
}

// A temporary name is a dot, an upper-case id, ".json.", eight lower-case hexadecimal characters
// and ".tmp". Each kept name breaks one part of that pattern, so loosening the match would delete
// somebody else's file.
TEST(OrganizerJournal, TakingTheLockRemovesOnlyOurStaleTemporaries) {
    World w;
    const std::string id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    const std::string stale = "." + id + ".json.0a1b2c3d.tmp";
    const std::vector<std::string> kept = {
        "." + id + ".json.0A1B2C3D.tmp",  // upper-case suffix: not the writer's
        "." + id + ".json.0a1b2c3.tmp",   // seven characters
        "." + id + ".json.0a1b2c3de.tmp", // nine
        ".0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.json.0a1b2c3d.tmp", // lower-case id
        ".notes.json.0a1b2c3d.tmp",
        "." + id + ".json.0a1b2c3d.tmp~",
    };
    w.dir.write("History/" + stale, "{half");
    for (const auto& name : kept)
        w.dir.write("History/" + name, "someone's");
    // Reading the history is enough to trigger the cleanup, because it takes the journal lock too.
    ASSERT_TRUE(w.organizer.history());
    EXPECT_FALSE(fs::exists(w.journal / stale));
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(w.journal / name)) << name;
}

TEST(OrganizerJournal, DamagedFilesAreListedAndTheOtherBatchesStillShow) {
    World w;
    w.write("1.txt");
    const std::string good = applyAll(w);
    const std::string id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    const std::string identity =
        R"("identity":{"device":1,"inode":1,"birthSeconds":0,"birthNanoseconds":0})";
    // Each text is damaged in a different way under a valid file name: cut off, lacking a field,
    // carrying an id that differs from its file name, or holding a number out of range. The
    // largest double is about 1.8e308, so 1e400 does not fit.
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"truncated", R"({"id":")" + id + R"(","createdAt":1,)"},
        {"record without isRestored", R"({"id":")" + id +
                                          R"(","createdAt":1,"root":"file:///x/",)" + identity +
                                          R"(,"items":[]})"},
        {"record of another batch",
         R"({"id":"00000000-0000-4000-8000-000000000000","createdAt":1,"root":"file:///x/",)" +
             identity + R"(,"items":[],"isRestored":false})"},
        // Read as infinity, it would be written back as null and the batch lost.
        {"time beyond any double", R"({"id":")" + id +
                                       R"(","createdAt":1e400,"root":"file:///x/",)" + identity +
                                       R"(,"items":[],"isRestored":false})"},
    };
    for (const auto& c : cases) {
        // The cases share one file name, so each replaces the one before and the journal holds one
        // good and one bad record at a time.
        const fs::path file = w.dir.write("History/" + id + ".json", c.content);
        std::vector<OrganizationIssue> unreadable;
        auto h = w.organizer.history(&unreadable);
        ASSERT_TRUE(h) << c.what << ": " << h.error().description();
        // One bad record must not hide the others or fail the call. The good batch is returned,
        // and the bad file is reported through the optional list with its name and full path.
        ASSERT_EQ(h->size(), 1u) << c.what;
        EXPECT_EQ(h->front().id, good);
        ASSERT_EQ(unreadable.size(), 1u) << c.what;
        EXPECT_EQ(unreadable[0].name, id + ".json");
        EXPECT_NE(unreadable[0].reason.find(file.string()), std::string::npos)
            << unreadable[0].reason;
        // Undo of that batch fails, and leaves its file as it is.
        EXPECT_FALSE(w.organizer.restore(id)) << c.what;
        // Keeping the bytes unchanged leaves the user a chance to repair the record by hand.
        EXPECT_EQ(readText(file), c.content);
    }
    // Too large to be a record: refused by its size alone, never read.
    const fs::path file = w.journal / (id + ".json");
    // Grows the file left by the last case to one byte past the limit, the smallest size that must
    // be refused.
    fs::resize_file(file, Organizer::journalRecordLimit + 1);
    std::vector<OrganizationIssue> unreadable;
    ASSERT_TRUE(w.organizer.history(&unreadable));
    EXPECT_EQ(unreadable, (std::vector<OrganizationIssue>{
                              {id + ".json", file.string() + ": larger than any journal record"}}));
}

TEST(OrganizerJournal, AnotherProcessHoldingTheLockMakesEveryWriterBusy) {
    World w;
    w.write("a.txt");
    const std::string id = applyAll(w);
    w.write("b.txt");
    const auto p = w.scan();
    {
        // The lock is held for the length of this block and released when the holder goes out of
        // scope at its end.
        const auto holder = holdJournalLock(w.journal);
        ASSERT_TRUE(holder.locked());
        auto h = w.organizer.history();
        auto a = w.organizer.apply(p, {"b.txt"});
        auto r = w.organizer.restore(id);
        // All three must have failed before their errors are read below; if one had succeeded, the
        // test stops here.
        ASSERT_FALSE(h || a || r);
        for (const Failure* f : {&h.error(), &a.error(), &r.error()})
            EXPECT_EQ(f->description(), busy);
        // Apply gave up at the lock, before touching the desktop.
        EXPECT_TRUE(fs::exists(w.folder / "b.txt"));
        EXPECT_TRUE(w.organizer.preview(w.folder.string(), FolderRule::kind, false))
            << "the scan takes no lock";
    }
    auto h = w.organizer.history();
    EXPECT_TRUE(h) << "the lock is free again once the other process lets go";
    EXPECT_TRUE(fs::exists(w.journal / "write.lock"));
}

TEST(OrganizerJournal, UnopenableLockFileIsASystemFailure) {
    World w;
    // This also creates the journal folder itself, so opening the lock file is the step that
    // fails.
    fs::create_directories(w.journal / "write.lock"); // a folder in the lock file's place
    auto h = w.organizer.history();
    ASSERT_FALSE(h);
    // EISDIR has to come through as a system error. Reporting it as busy would suggest waiting for
    // another process, which would not help here.
    EXPECT_EQ(h.error().description(), "打开整理记录失败：" + errorText(EISDIR));
}
