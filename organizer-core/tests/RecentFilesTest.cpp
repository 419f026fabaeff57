// SPDX-License-Identifier: GPL-3.0-or-later
#include "OrganizerWorld.h"

#include "organizer-core/RecentFiles.h"

using namespace desktop;
using namespace organizer_test;

namespace {

std::string bookmark(const std::string& href) {
    return "  <bookmark href=\"" + href +
           "\" added=\"2026-01-01T00:00:00Z\" modified=\"2026-01-01T00:00:00Z\" "
           "visited=\"2026-01-01T00:00:00Z\">\n  </bookmark>\n";
}

std::string xbel(const std::vector<std::string>& hrefs) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
    for (const auto& href : hrefs)
        text += bookmark(href);
    return text + "</xbel>\n";
}

} // namespace

TEST(RecentFiles, MovedFilesAndWhatIsInsideMovedFoldersArePatched) {
    const std::vector<MovedPath> moves = {
        {"/home/me/Desktop/报告 1.pdf", "/home/me/Desktop/桌面分类/文档/报告 1.pdf"},
        {"/home/me/Desktop/Album", "/home/me/Desktop/桌面分类/文件夹/Album"},
        {"/home/me/Desktop/a&b.txt", "/home/me/Desktop/桌面分类/文档/a&b.txt"},
    };
    const struct {
        const char* before;
        const char* after; // unchanged when null
    } cases[] = {
        {"file:///home/me/Desktop/%E6%8A%A5%E5%91%8A%201.pdf",
         "file:///home/me/Desktop/%E6%A1%8C%E9%9D%A2%E5%88%86%E7%B1%BB/%E6%96%87%E6%A1%A3/"
         "%E6%8A%A5%E5%91%8A%201.pdf"},
        {"file:///home/me/Desktop/Album/photo.png",
         "file:///home/me/Desktop/%E6%A1%8C%E9%9D%A2%E5%88%86%E7%B1%BB/"
         "%E6%96%87%E4%BB%B6%E5%A4%B9/Album/photo.png"},
        // The XML escape of a raw "&" in the URL is read and written as XML wants.
        {"file:///home/me/Desktop/a&amp;b.txt",
         "file:///home/me/Desktop/%E6%A1%8C%E9%9D%A2%E5%88%86%E7%B1%BB/%E6%96%87%E6%A1%A3/"
         "a&amp;b.txt"},
        {"file:///home/me/Desktop/Album2/x.png", nullptr}, // a prefix, not the folder
        {"file:///home/me/Desktop/other.pdf", nullptr},
        {"https://example.org/Desktop/Album", nullptr},
    };
    for (const auto& c : cases) {
        std::size_t count = 0;
        const std::string patched = patchRecentFiles(xbel({c.before}), moves, &count);
        EXPECT_EQ(patched, xbel({c.after ? c.after : c.before})) << c.before;
        EXPECT_EQ(count, c.after ? 1u : 0u) << c.before;
    }
}

TEST(RecentFiles, ApplyAndUndoKeepTheListPointingAtTheFiles) {
    World w;
    const fs::path list = w.dir.path() / "recently-used.xbel";
    const Organizer organizer(w.journal,
                              {w.locale, w.fileTypes, w.time, SystemCalls::real(), list.string()});
    w.write("notes.txt");
    const std::string old = "file://" + fs::canonical(w.folder).string() + "/notes.txt";
    const std::string other = "file:///elsewhere/kept.txt";
    w.dir.write("recently-used.xbel", xbel({old, other}));

    const auto p = w.scan();
    std::string id;
    ASSERT_TRUE(organizer.apply(p, World::allNames(p), &id));
    const std::string moved = "file://" + fs::canonical(w.folder).string() +
                              "/%E6%A1%8C%E9%9D%A2%E5%88%86%E7%B1%BB/%E6%96%87%E6%A1%A3/notes.txt";
    EXPECT_EQ(readText(list), xbel({moved, other}));
    ASSERT_TRUE(organizer.restore(id));
    EXPECT_EQ(readText(list), xbel({old, other}));
}

TEST(RecentFiles, AListChangedWhileItIsPatchedIsReadAgain) {
    // Another program saves its own list (by an atomic replace, as GLib does) while our
    // patched copy is being written: its version is read and patched in turn, and
    // neither change is lost.
    testsupport::TempDir dir{"recent"};
    const fs::path list = dir.path() / "recently-used.xbel";
    dir.write("recently-used.xbel", xbel({"file:///d/moved.txt"}));
    struct OtherWriter : platform::FileCalls {
        fs::path list, folder;
        mutable int saves = 0;
        int fsync(int fd) const override {
            // The other program's save lands while our temporary reaches the disk, twice.
            if (saves < 2 && fs::exists(list)) {
                const std::string text = readText(list);
                const std::string entry =
                    bookmark("file:///other/" + std::to_string(saves) + ".txt");
                std::string changed = text;
                changed.insert(changed.rfind("</xbel>"), entry);
                std::ofstream(folder / ".other.tmp", std::ios::binary) << changed;
                fs::rename(folder / ".other.tmp", list);
                ++saves;
            }
            return platform::FileCalls::fsync(fd);
        }
    } other;
    other.list = list;
    other.folder = dir.path();
    auto patched = rewriteRecentFiles(list.string(), {{"/d/moved.txt", "/d/new/moved.txt"}}, other);
    ASSERT_TRUE(patched) << patched.error().description();
    EXPECT_EQ(*patched, 1u);
    EXPECT_EQ(other.saves, 2);
    EXPECT_EQ(readText(list),
              xbel({"file:///d/new/moved.txt", "file:///other/0.txt", "file:///other/1.txt"}));

    // A list that never stops changing is given up after a few rounds, untouched.
    other.saves = -100;
    patched = rewriteRecentFiles(list.string(), {{"/d/new/moved.txt", "/d/moved.txt"}}, other);
    ASSERT_FALSE(patched);
    EXPECT_EQ(patched.error().platformError()->code, EAGAIN);
}
