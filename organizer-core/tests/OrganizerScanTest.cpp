#include "OrganizerWorld.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/un.h>

using namespace desktop;
using namespace organizer_test;

namespace {

std::vector<std::string> namesOf(const OrganizationPreview& p) {
    std::vector<std::string> names;
    for (const auto& item : p.items)
        names.push_back(item.name);
    return names;
}

} // namespace

TEST(OrganizerScan, EmptyFolderAndOutputFolderAloneOfferNothing) {
    World w;
    auto p = w.scan();
    EXPECT_TRUE(p.items.empty());
    EXPECT_EQ(p.skipped, 0);
    fs::create_directories(w.output() / "文档");
    p = w.scan();
    EXPECT_TRUE(p.items.empty());
    EXPECT_EQ(p.skipped, 0);
}

TEST(OrganizerScan, OffersFilesAndOrdinaryFoldersOnly) {
    World w;
    w.write("report.pdf", "12345");
    w.write("Album/photo.png");
    w.write("Tool.APP/Contents/x"); // an application bundle
    fs::create_symlink(w.folder / "report.pdf", w.folder / "link.pdf");
    fs::create_directory_symlink(w.folder / "Album", w.folder / "album-link");
    ASSERT_EQ(mkfifo((w.folder / "pipe").c_str(), 0600), 0);
    w.write(".dotfile");
    w.write("listed.txt");
    w.write(".hidden", "listed.txt\r\nnot-there\n");
    w.write("not\xff"
            "utf8.txt");

    const auto without = w.scan(FolderRule::kind, false);
    EXPECT_EQ(namesOf(without), (std::vector<std::string>{"report.pdf"}));
    // Album, Tool.APP, two links, the pipe and the name that is not UTF-8; hidden
    // entries are not counted at all.
    EXPECT_EQ(without.skipped, 6);

    const auto with = w.scan(FolderRule::kind, true);
    EXPECT_EQ(namesOf(with), (std::vector<std::string>{"Album", "report.pdf"}));
    EXPECT_EQ(with.skipped, 5);
    const OrganizationItem& album = with.items[0];
    EXPECT_TRUE(album.isDirectory);
    EXPECT_EQ(album.group, "文件夹");
    const OrganizationItem& report = with.items[1];
    EXPECT_EQ(report.group, "文档");
    EXPECT_EQ(report.bytes, 5);
    EXPECT_FALSE(report.conflict);
    struct stat s {};
    ASSERT_EQ(stat((w.folder / "report.pdf").c_str(), &s), 0);
    EXPECT_EQ(report.identity.inode, s.st_ino);
    EXPECT_EQ(report.modified, Timestamp::fromUnix(s.st_mtim.tv_sec, s.st_mtim.tv_nsec));
}

TEST(OrganizerScan, OversizedHiddenListHidesNothing) {
    World w;
    w.write("listed.txt");
    w.write("other.txt");
    std::string list = "listed.txt\n";
    w.write(".hidden", list);
    EXPECT_EQ(namesOf(w.scan()), (std::vector<std::string>{"other.txt"}));
    list.append(Organizer::hiddenListLimit, '\n');
    w.write(".hidden", list);
    EXPECT_EQ(namesOf(w.scan()), (std::vector<std::string>{"listed.txt", "other.txt"}));
}

TEST(OrganizerScan, RootIsTheResolvedFolder) {
    World w;
    w.write("a.txt");
    fs::create_directory_symlink(w.folder, w.dir.path() / "desk-link");
    auto p = w.organizer.preview((w.dir.path() / "desk-link" / ".." / "desk-link" / "").string(),
                                 FolderRule::kind, false);
    ASSERT_TRUE(p) << p.error().description();
    EXPECT_EQ(p->root, fs::canonical(w.folder).string());
    struct stat s {};
    ASSERT_EQ(stat(w.folder.c_str(), &s), 0);
    EXPECT_EQ(p->identity.inode, s.st_ino);

    auto missing = w.organizer.preview((w.dir.path() / "nope").string(), FolderRule::kind, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description(),
              OrganizerError::system(Operation::openFolder, ENOENT).description());
}

TEST(OrganizerScan, SortsLikeAFileBrowser) {
    World w;
    for (const char* name : {"file10.txt", "File2.txt", "file1.txt", "b.txt", "A.txt", "文档.txt"})
        w.write(name);
    // Chinese collation puts Han script before Latin.
    EXPECT_EQ(namesOf(w.scan()),
              (std::vector<std::string>{"文档.txt", "A.txt", "b.txt", "file1.txt", "File2.txt",
                                        "file10.txt"}));
}

TEST(OrganizerScan, StandardNameOrderHoldsInTheCLocale) {
    World w;
    for (const char* name : {"file10.txt", "File2.txt", "file1.txt", "b.txt", "A.txt", "Zeta.txt"})
        w.write(name);
    // LANG=C.UTF-8 has no collation of its own; code point order would put "file10"
    // before "File2" and "ábc" after "abd".
    const platform::LinuxLocale c{"C.UTF-8"};
    const Organizer organizer(w.journal, {c, w.fileTypes, w.time});
    auto p = organizer.preview(w.folder.string(), FolderRule::kind, false);
    ASSERT_TRUE(p) << p.error().description();
    EXPECT_EQ(namesOf(*p), (std::vector<std::string>{"A.txt", "b.txt", "file1.txt", "File2.txt",
                                                     "file10.txt", "Zeta.txt"}));
    EXPECT_LT(c.compareCaseInsensitive("ábc", "abd"), 0);
}

TEST(OrganizerScan, MarksConflictsWithTheCategoryFolder) {
    World w;
    w.write("same.png");
    w.write("other.png");
    w.write("桌面分类/图片/same.png", "older");
    w.write("note.txt");
    const auto p = w.scan();
    ASSERT_EQ(p.items.size(), 3u);
    for (const auto& item : p.items)
        EXPECT_EQ(item.conflict, item.name == "same.png") << item.name;

    // Only conflicting names chosen: nothing happens and nothing is recorded.
    auto r = w.organizer.apply(p, {"same.png", "not-in-preview.txt"});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, OrganizationResult{});
    EXPECT_TRUE(journalFiles(w.journal).empty());
    EXPECT_EQ(readText(w.output() / "图片" / "same.png"), "older");
    EXPECT_TRUE(fs::exists(w.folder / "same.png"));
}

TEST(OrganizerScan, CategoryEntryThatIsNoFolderEndsTheScan) {
    World w;
    w.write("photo.png");
    w.write("桌面分类/图片", "a file in the category's place");
    auto p = w.organizer.preview(w.folder.string(), FolderRule::kind, false);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().description(), "打开文件夹失败：" + errorText(ENOTDIR));
    // A scan that offers no image never looks there.
    fs::remove(w.folder / "photo.png");
    w.write("note.txt");
    EXPECT_TRUE(w.organizer.preview(w.folder.string(), FolderRule::kind, false));
}

TEST(OrganizerScan, MonthRuleGroupsByLocalMonth) {
    World w;
    const fs::path file = w.write("a.txt");
    // 2024-03-01 00:30 in Asia/Shanghai, still February in UTC.
    const timespec times[2] = {{1'709'224'200, 0}, {1'709'224'200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // 2400-07-01 00:30 locally: past 2262, where nanoseconds overflow 64 bits, and
    // within what ext4 and tmpfs keep.
    const fs::path late = w.write("late.txt");
    const timespec lateTimes[2] = {{13'585'163'400, 0}, {13'585'163'400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, late.c_str(), lateTimes, 0), 0);
    struct stat kept {};
    ASSERT_EQ(stat(late.c_str(), &kept), 0);
    if (kept.st_mtim.tv_sec != 13'585'163'400)
        GTEST_SKIP() << "this file system does not keep times after 2038";
    const auto p = w.scan(FolderRule::month);
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].name, "a.txt");
    EXPECT_EQ(p.items[0].group, "2024-03");
    EXPECT_EQ(p.items[1].group, "2400-07");
}
