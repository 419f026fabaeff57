// SPDX-License-Identifier: GPL-3.0-or-later
#include "OrganizerWorld.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>

using namespace desktop;
using namespace organizer_test;

namespace {

// Keeps the preview's own order, so comparing the result with a vector checks the sorting as well
// as which items are offered.
std::vector<std::string> namesOf(const OrganizationPreview& p) {
    std::vector<std::string> names;
    for (const auto& item : p.items)
        names.push_back(item.name);
    return names;
}

} // namespace

// An ordinary folder would be counted as skipped in a scan without folders. The output folder must
// be passed over before that count, so both numbers stay zero even with a category folder inside
// it.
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
    // A FIFO is neither a regular file nor a folder, and opening one for reading can block until a
    // writer appears, so the scan has to judge it by its type.
    ASSERT_EQ(mkfifo((w.folder / "pipe").c_str(), 0600), 0);
    w.write(".dotfile");
    w.write("listed.txt");
    // The first line ends in CRLF, so listed.txt is hidden only if the carriage return is dropped
    // before names are compared. The second line names no existing entry and must not add one to
    // the skipped items.
    w.write(".hidden", "listed.txt\r\nnot-there\n");
    // The byte 0xFF never occurs in valid UTF-8. Linux file names may hold it, but the issue list
    // has to show text, so the name is expected back with U+FFFD in its place.
    w.write("not\xff"
            "utf8.txt");

    const auto without = w.scan(FolderRule::kind, false);
    EXPECT_EQ(namesOf(without), (std::vector<std::string>{"report.pdf"}));
    // Every entry left in place is counted and listed with its reason.
    std::map<std::string, std::string> reasons;
    for (const auto& skipped : without.skippedItems)
        reasons[skipped.name] = skipped.reason;
    const std::map<std::string, std::string> expected = {
        {"Album", "文件夹（未包含文件夹）"},
        {"Tool.APP", "文件夹（未包含文件夹）"},
        {"link.pdf", "符号链接"},
        {"album-link", "符号链接"},
        {"pipe", "不是普通文件或文件夹"},
        {"not\uFFFDutf8.txt", "文件名不是有效的 UTF-8"},
        {".dotfile", "隐藏项目"},
        {".hidden", "隐藏项目"},
        {"listed.txt", "隐藏项目"},
    };
    EXPECT_EQ(reasons, expected);
    // Two folders, two links, the pipe, the undecodable name and three hidden entries make 9. The
    // map above would merge an entry listed twice, so the counter and the list length are checked
    // separately.
    EXPECT_EQ(without.skipped, 9);
    EXPECT_EQ(without.skippedItems.size(), 9u);

    const auto with = w.scan(FolderRule::kind, true);
    EXPECT_EQ(namesOf(with), (std::vector<std::string>{"Album", "report.pdf"}));
    // Album moves from skipped to offered, so 9 becomes 8. The link to it stays skipped, because a
    // link to a folder does not count as a folder.
    EXPECT_EQ(with.skipped, 8);
    // With folders offered, only the application bundle stays, as what it is.
    EXPECT_NE(std::find(with.skippedItems.begin(), with.skippedItems.end(),
                        OrganizationIssue{"Tool.APP", "应用程序包"}),
              with.skippedItems.end());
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
    // Compared down to the nanosecond: a time cut to whole seconds would fail here on file systems
    // that store finer ones.
    EXPECT_EQ(report.modified, Timestamp::fromUnix(s.st_mtim.tv_sec, s.st_mtim.tv_nsec));
}

TEST(OrganizerScan, OversizedHiddenListHidesNothing) {
    World w;
    w.write("listed.txt");
    w.write("other.txt");
    std::string list = "listed.txt\n";
    w.write(".hidden", list);
    // A control: the short list does hide its entry, so the later result can only come from the
    // added length.
    EXPECT_EQ(namesOf(w.scan()), (std::vector<std::string>{"other.txt"}));
    // Pads the 11-byte list to the limit plus 11 bytes. The name still stands in the first line,
    // so reading only up to the limit would hide it; the whole list has to be ignored.
    list.append(Organizer::hiddenListLimit, '\n');
    w.write(".hidden", list);
    EXPECT_EQ(namesOf(w.scan()), (std::vector<std::string>{"listed.txt", "other.txt"}));
}

TEST(OrganizerScan, RootIsTheResolvedFolder) {
    World w;
    w.write("a.txt");
    fs::create_directory_symlink(w.folder, w.dir.path() / "desk-link");
    // The path goes through the link, up to the real folder's parent, through the link again and
    // ends in a slash. The preview must report the canonical folder, not this spelling.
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

// Runs of digits compare as numbers, so 2 comes before 10, and case does not separate File2 from
// its lowercase neighbours.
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
    // The accent counts less than the letters after it: á ranks with a, b equals b, and c before d
    // decides.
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
    // An apply that moves nothing must not leave an empty batch in the history.
    EXPECT_TRUE(journalFiles(w.journal).empty());
    EXPECT_EQ(readText(w.output() / "图片" / "same.png"), "older");
    EXPECT_TRUE(fs::exists(w.folder / "same.png"));
}

TEST(OrganizerScan, CategoryThatCannotBeUsedIsNamedAndTheRestGoesOn) {
    World w;
    w.write("photo.png");
    w.write("note.txt");
    w.write("桌面分类/图片", "a file in the category's place");
    const auto p = w.scan();
    // photo.png is still offered although its category cannot be opened; the preview reports the
    // trouble under folderIssues and does not drop the item.
    EXPECT_EQ(namesOf(p), (std::vector<std::string>{"note.txt", "photo.png"}));
    EXPECT_EQ(p.folderIssues, (std::vector<OrganizationIssue>{
                                  {"桌面分类/图片", "打开文件夹失败：" + errorText(ENOTDIR)}}));
    // The apply moves what it can and names the item whose folder is unusable.
    auto r = w.organizer.apply(p, World::allNames(p));
    ASSERT_TRUE(r) << r.error().description();
    EXPECT_EQ(r->moved, 1);
    EXPECT_EQ(r->issues, (std::vector<OrganizationIssue>{
                             {"photo.png", "打开文件夹失败：" + errorText(ENOTDIR)}}));
    EXPECT_TRUE(fs::exists(w.output() / "文档" / "note.txt"));

    // An output folder that is no folder is named the same way, by its own name.
    World v;
    v.write("note.txt");
    v.write("桌面分类", "a file");
    const auto q = v.scan();
    EXPECT_EQ(namesOf(q), (std::vector<std::string>{"note.txt"}));
    EXPECT_EQ(q.folderIssues, (std::vector<OrganizationIssue>{
                                  {"桌面分类", "打开文件夹失败：" + errorText(ENOTDIR)}}));
}

TEST(OrganizerScan, MonthRuleGroupsByLocalMonth) {
    World w;
    const fs::path file = w.write("a.txt");
    // 2024-03-01 00:30 in Asia/Shanghai, still February in UTC.
    const timespec times[2] = {{1'709'224'200, 0}, {1'709'224'200, 0}};
    // The second element is the modification time, which decides the month; the first is the
    // access time.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // 2400-07-01 00:30 locally: past 2262, where nanoseconds overflow 64 bits, and
    // within what ext4 and tmpfs keep.
    const fs::path late = w.write("late.txt");
    // In nanoseconds this is about 1.36e19, above the signed 64-bit maximum of about 9.22e18. In
    // UTC it is still 30 June, so grouping by UTC would give 2400-06.
    const timespec lateTimes[2] = {{13'585'163'400, 0}, {13'585'163'400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, late.c_str(), lateTimes, 0), 0);
    struct stat kept {};
    ASSERT_EQ(stat(late.c_str(), &kept), 0);
    // A file system with a narrower range may store a different time without an error, so the
    // value is read back before the test relies on it.
    if (kept.st_mtim.tv_sec != 13'585'163'400)
        GTEST_SKIP() << "this file system does not keep times after 2038";
    const auto p = w.scan(FolderRule::month);
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].name, "a.txt");
    EXPECT_EQ(p.items[0].group, "2024-03");
    EXPECT_EQ(p.items[1].group, "2400-07");
}

TEST(OrganizerScan, WhatOtherProgramsStillUseStaysAndSaysWhy) {
    World w;
    // Some rows depend on each other: movie.mp4 and setup.deb are empty beside their partial
    // downloads, and report.odt is held by its lock file. That lock file starts with a dot but
    // needs its own reason, not the general one for hidden items. The last three rows are near
    // misses that must be offered.
    const struct {
        const char* name;
        const char* content;
        const char* reason; // none: offered
    } cases[] = {
        {"Firefox.desktop", "[Desktop Entry]\n", "桌面启动器"},
        {"Launcher.DESKTOP", "[Desktop Entry]\n", "桌面启动器"},
        {"Unconfirmed 1234.crdownload", "half", "未完成的下载"},
        {"movie.mp4.part", "half", "未完成的下载"},
        {"movie.mp4", "", "下载中文件的占位文件"}, // Firefox's empty file at the final name
        {"setup.deb", "", "下载中文件的占位文件"},
        {"setup.deb.crdownload", "half", "未完成的下载"},
        {"report.odt", "doc", "正在被 LibreOffice 编辑"},
        {".~lock.report.odt#", ",me,host,01.01.2026 10:00,", "LibreOffice 锁定文件"},
        {".bashrc", "", "隐藏项目"},
        {"notes.txt", "text", nullptr},
        {"report.odt.bak", "old", nullptr},
        {"part", "no extension", nullptr},
    };
    std::map<std::string, std::string> expected;
    std::vector<std::string> offered;
    for (const auto& c : cases) {
        w.write(c.name, c.content);
        if (c.reason)
            expected[c.name] = c.reason;
        else
            offered.push_back(c.name);
    }
    // Scans only after all rows are written, so a file and its companion are both present whatever
    // their order in the table.
    const auto p = w.scan();
    std::map<std::string, std::string> skipped;
    for (const auto& item : p.skippedItems)
        skipped[item.name] = item.reason;
    EXPECT_EQ(skipped, expected);
    EXPECT_EQ(p.skipped, std::int64_t(expected.size()));
    // The preview sorts by locale and the table has its own order. Both lists are sorted bytewise,
    // since only membership matters here.
    std::sort(offered.begin(), offered.end());
    std::vector<std::string> names = namesOf(p);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, offered);
}
