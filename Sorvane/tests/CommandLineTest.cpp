// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/CommandLine.h"
#include "Sorvane/SystemServices.h"
#include "organizer-core/JournalRecords.h"
#include "testsupport/LockHolder.h"
#include "testsupport/TempDir.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace json = boost::json;
using sorvane::ExitStatus::failure;
using sorvane::ExitStatus::issues;
using sorvane::ExitStatus::success;
using sorvane::ExitStatus::usage;

namespace {

// What one command left behind: its exit status and both streams, kept apart so that a test can
// tell results from warnings.
struct Outcome {
    int status = -1;
    std::string out, err;
    // Parses standard output as one JSON document. Output that isn't JSON fails the test with the
    // raw text shown, and the value returned is then null.
    json::value parsed() const {
        json::error_code ec;
        auto v = json::parse(out, ec);
        EXPECT_FALSE(ec) << out;
        return v;
    }
};

// Runs commands in-process against a temporary home with its own Desktop and journal. The members
// depend on their order: dir must exist before the paths made from it, and services before the
// organizer that is built from its parts. The journal folder is only named here, not created, so
// tests can take its absence as proof that nothing was recorded.
class CommandLine : public ::testing::Test {
protected:
    testsupport::TempDir dir{"sorvane-cli"};
    fs::path folder = dir.make("Desktop");
    fs::path journal = dir.path() / "History";
    sorvane::SystemServices services;
    desktop::Organizer organizer{journal,
                                 {services.locale(), services.fileTypes(), services.clock()}};

    // The fixture's folder stands as the Desktop and dir as the home, so a command without a
    // folder works on the fixture's Desktop, and messages shorten its path to "~/Desktop".
    Outcome run(std::vector<std::string> arguments) {
        const sorvane::CommandLineContext context{organizer, services.locale(), folder.string(),
                                                  dir.str()};
        std::ostringstream out, err;
        Outcome r;
        r.status = sorvane::runCommandLine(arguments, context, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    void put(const std::string& relative, const std::string& content = "x") {
        dir.write("Desktop/" + relative, content);
    }
};

} // namespace

// Each case must end with the usage text on standard error and nothing on standard output. Among
// them are options a command doesn't take, options without their value, and undo arguments that
// are not a bare batch id, such as a path or an id with ".json" behind it.
TEST_F(CommandLine, UsageErrorsTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"organize"},
        {"preview", "a", "b"},
        {"preview", "--by"},
        {"preview", "--by", "size"},
        {"preview", "--only", "a.txt"},
        {"preview", "--verbose"},
        {"history", "extra"},
        {"history", "--include-folders"},
        {"undo"},
        {"undo", "../../etc/passwd"},
        {"undo", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.json"},
        {"undo", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", "second"},
        {"apply", "--only"},
    };
    // Gives a command that ran by mistake something to move; without it the last checks would hold
    // for any outcome.
    put("a.txt");
    for (const auto& args : cases) {
        const Outcome r = run(args);
        // Labels a failure with the command and its argument count, for example "undo …2".
        const std::string shown =
            args.empty() ? "(none)" : args[0] + " …" + std::to_string(args.size());
        EXPECT_EQ(r.status, usage) << shown;
        EXPECT_NE(r.err.find("sorvane undo BATCH-ID"), std::string::npos) << shown;
        EXPECT_TRUE(r.out.empty()) << shown;
    }
    EXPECT_FALSE(fs::exists(journal)) << "nothing may reach the journal";
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
}

// The second case puts -h behind a command that would move files at once, so help has to win over
// the command. The missing journal shows that apply did not run.
TEST_F(CommandLine, HelpSaysWhatApplyDoesBeforeItRuns) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"apply", "-h"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, success);
        for (const char* said : {"apply 立即", "不再确认", "未给出 FOLDER 时整理的是桌面",
                                 "undo 把一个批次的项目移回原处"})
            EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    }
    EXPECT_TRUE(fs::exists(folder)) << "help moves nothing";
    EXPECT_FALSE(fs::exists(journal));
}

// Three entries are offered, in name order: the folder, the conflicting picture and the document.
// The link is counted as skipped, and the category folder 桌面分类 itself is neither offered nor
// counted.
TEST_F(CommandLine, PreviewJsonDescribesEveryOfferedItem) {
    put("report.pdf", "12345");
    put("photo.png");
    put("桌面分类/图片/photo.png", "already there");
    put("Album/x.txt");
    fs::create_symlink(folder / "report.pdf", folder / "link");
    // Half a second past 2024-03-05T00:53:20Z, so that the output shows whether the fraction is
    // dropped or rounded up.
    const timespec times[2] = {{1'709'600'000, 500'000'000}, {1'709'600'000, 500'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "report.pdf").c_str(), times, 0), 0);

    const Outcome r = run({"preview", folder.string(), "--include-folders", "--json"});
    ASSERT_EQ(r.status, success) << r.err;
    // Checked on the raw text, because comparing parsed objects ignores the order of their keys.
    EXPECT_TRUE(r.out.starts_with(R"({"root":)")) << r.out;
    const json::value v = r.parsed();
    EXPECT_EQ(v.at("root"), json::value(fs::canonical(folder).string()));
    EXPECT_EQ(v.at("skipped"), 1); // the link
    const json::array& items = v.at("items").as_array();
    ASSERT_EQ(items.size(), 3u);
    // The folder's time is whatever the clock said when the test filled it, so the expected object
    // borrows that one value from the output and fixes all the others.
    EXPECT_EQ(items[0], json::parse(R"({"name":"Album","group":"文件夹","conflict":false,)"
                                    R"("isDirectory":true,"bytes":4096,"modified":)" +
                                    json::serialize(items[0].at("modified")) + "}"));
    EXPECT_EQ(items[1].at("name"), "photo.png");
    // The picture's category folder already holds a photo.png, so it is listed but marked.
    EXPECT_EQ(items[1].at("conflict"), true);
    EXPECT_EQ(items[2], json::parse(R"({"name":"report.pdf","group":"文档","conflict":false,)"
                                    R"("isDirectory":false,"bytes":5,)"
                                    R"("modified":"2024-03-05T00:53:20Z"})")); // fraction dropped
}

// A signed 64-bit count of nanoseconds since 1970 ends in 2262, so a date in 2400 would wrap if
// the time passed through one. The hour is chosen for the month: 16:30Z on 30 June is 00:30 on 1
// July at UTC+8, so the group must be July while the JSON time stays in June.
TEST_F(CommandLine, TimesAfter2262KeepTheirDateAndMonth) {
    put("late.txt");
    const timespec times[2] = {{13'585'163'400, 0}, {13'585'163'400, 0}}; // 2400-06-30 16:30Z
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "late.txt").c_str(), times, 0), 0);
    struct stat kept {};
    ASSERT_EQ(stat((folder / "late.txt").c_str(), &kept), 0);
    // Reads the time back first, since a file system with a narrower range stores another value
    // and would make the checks below meaningless.
    if (kept.st_mtim.tv_sec != times[1].tv_sec)
        GTEST_SKIP() << "this file system does not keep times after 2038";
    const Outcome r = run({"preview", folder.string(), "--by", "month", "--json"});
    ASSERT_EQ(r.status, success) << r.err;
    const json::value item = r.parsed().at("items").as_array().at(0);
    EXPECT_EQ(item.at("modified"), "2400-06-30T16:30:00Z");
    EXPECT_EQ(item.at("group"), "2400-07"); // July in Asia/Shanghai
}

// Covers the ways a named item can fare: a.txt moves, c.png is refused for its conflict, and
// "nope" does not exist. b.txt was not named and must stay.
TEST_F(CommandLine, ApplyMovesTheChosenAndNamesTheRefused) {
    put("a.txt", "A");
    put("b.txt", "B");
    put("c.png", "C");
    put("桌面分类/图片/c.png", "older");

    Outcome r = run({"apply", folder.string(), "--only", "a.txt", "--only", "c.png", "--only",
                     "nope", "--json"});
    EXPECT_EQ(r.status, issues);
    EXPECT_NE(r.err.find("c.png："), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nope："), std::string::npos) << r.err;
    json::value v = r.parsed();
    EXPECT_EQ(v.at("moved"), 1);
    // The refused names go to standard error and raise the exit status, while "issues" stays
    // empty: it does not list items that were turned down before the move.
    EXPECT_EQ(v.at("issues"), json::array());
    const std::string id(v.at("batch").as_string());
    // The printed id must already be in canonical form, so that it matches the name of the journal
    // record.
    EXPECT_EQ(desktop::canonicalBatchId(id), id);
    EXPECT_TRUE(fs::exists(journal / (id + ".json")));
    EXPECT_TRUE(fs::exists(folder / "桌面分类" / "文档" / "a.txt"));
    EXPECT_TRUE(fs::exists(folder / "b.txt"));

    // With only a conflicting item named nothing moves, so there is no batch to undo and its id is
    // null.
    r = run({"apply", folder.string(), "--only", "c.png", "--json"});
    EXPECT_EQ(r.status, issues);
    EXPECT_EQ(r.parsed(), json::parse(R"({"batch":null,"moved":0,"issues":[]})"));

    // Without --only, just b.txt is left to move. The conflict of c.png does not spoil the status
    // this time, because nobody asked for it by name.
    r = run({"apply", folder.string()}); // every movable item, as a table
    EXPECT_EQ(r.status, success) << r.err;
    EXPECT_TRUE(r.out.starts_with("已移动 1 项。\n批次 ")) << r.out;
    EXPECT_TRUE(fs::exists(folder / "桌面分类" / "文档" / "b.txt"));
    EXPECT_TRUE(fs::exists(folder / "c.png"));
}

// Follows one batch from an empty journal through apply, a partial undo, a complete undo and a
// refused third one, then adds a record that can't be read. Each step builds on the files the one
// before it left.
TEST_F(CommandLine, HistoryAndUndo) {
    Outcome r = run({"history"});
    EXPECT_EQ(r.status, success);
    EXPECT_EQ(r.out, "还没有整理记录\n");
    // An empty history is still valid JSON for a program that reads it, not the sentence a person
    // gets.
    EXPECT_EQ(run({"history", "--json"}).out, "[]\n");

    put("a.txt");
    put("b.mp3");
    r = run({"apply", folder.string(), "--json"});
    ASSERT_EQ(r.status, success) << r.err;
    const std::string id(r.parsed().at("batch").as_string());

    r = run({"history", "--json"});
    ASSERT_EQ(r.status, success);
    json::value list = r.parsed();
    ASSERT_EQ(list.as_array().size(), 1u);
    json::object batch = list.as_array()[0].as_object();
    EXPECT_EQ(batch.at("id"), json::value(id));
    EXPECT_EQ(batch.at("root"), json::value(fs::canonical(folder).string()));
    EXPECT_EQ(batch.at("count"), 2);
    EXPECT_EQ(batch.at("moved"), 2);
    EXPECT_EQ(batch.at("isRestored"), false);
    const std::string createdAt(batch.at("createdAt").as_string());
    EXPECT_EQ(createdAt.size(), 20u) << createdAt; // 2024-03-05T00:53:20Z
    EXPECT_EQ(createdAt.back(), 'Z');
    r = run({"history"});
    EXPECT_NE(r.out.find(id), std::string::npos);
    EXPECT_NE(r.out.find("已移动 2 项"), std::string::npos) << r.out;

    // One item cannot come back: issue, status 3; then it can.
    put("a.txt", "new");
    // The id is typed back in lower case to show that undo accepts either case. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    std::string lower = id;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    r = run({"undo", lower});
    EXPECT_EQ(r.status, issues);
    // The new a.txt holds the old place, so only b.mp3 returns and the blocked item is named with
    // its reason.
    EXPECT_EQ(r.out,
              "已恢复 1 项，有 1 项需要处理。\n未移动的项目\n  a.txt：目标位置已有同名项目。\n");
    // With the place free again, a second undo of the same batch moves just the item still
    // outstanding, hence 1 and not 2.
    fs::remove(folder / "a.txt");
    r = run({"undo", id, "--json"});
    EXPECT_EQ(r.status, success);
    EXPECT_EQ(r.parsed(), json::parse(R"({"moved":1,"issues":[]})"));
    EXPECT_EQ(run({"history", "--json"}).parsed().as_array()[0].at("isRestored"), true);
    EXPECT_NE(run({"history"}).out.find("已撤销"), std::string::npos);
    EXPECT_EQ(fs::exists(folder / "桌面分类"), false) << "the folders the batch made are gone";

    // Once more: nothing to do, and the exit status says so.
    r = run({"undo", id});
    // A batch that is fully restored is refused as a failure, unlike the partial undo above, which
    // did part of its work.
    EXPECT_EQ(r.status, failure);
    EXPECT_EQ(r.err, "该批次已撤销\n");
    EXPECT_TRUE(r.out.empty());

    // A damaged record is named, and the others still list.
    const std::string damaged = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.json";
    // The file name is a well-formed batch id, so the record is picked up, but its contents can't
    // be read: 1e999 is beyond the range of a double.
    dir.write("History/" + damaged,
              R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","createdAt":1e999})");
    r = run({"history", "--json"});
    // The status is the one for issues, not failure, because the intact batch is still listed. The
    // warning stays on standard error, so standard output remains parseable.
    EXPECT_EQ(r.status, issues);
    EXPECT_EQ(r.parsed().as_array().size(), 1u);
    EXPECT_TRUE(r.err.starts_with("警告：无法读取整理记录 " + damaged + "：")) << r.err;
    // One line break means one warning: the damaged record is reported once.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A plain file sits where the category folder 图片 would be, so opening it as a folder fails with
// ENOTDIR. The preview must warn and still list photo.png.
TEST_F(CommandLine, PreviewNamesTheCategoryFolderItCannotUse) {
    put("photo.png");
    put("notes.txt");
    put("launcher.desktop", "[Desktop Entry]\n");
    put("桌面分类/图片", "a file in the folder's place");
    // No folder is given, so the preview takes the Desktop from the context.
    Outcome r = run({"preview"});
    EXPECT_EQ(r.status, issues);
    EXPECT_EQ(r.err, "警告：~/Desktop/桌面分类/图片：打开文件夹失败：" +
                         desktop::errorText(ENOTDIR) + "\n");
    EXPECT_NE(r.out.find("photo.png"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("跳过的项目\n  launcher.desktop：桌面启动器\n"), std::string::npos)
        << r.out;
    // JSON carries the same two facts as data: the skipped launcher with its reason, and one
    // folder issue.
    r = run({"preview", "--json"});
    EXPECT_EQ(r.status, issues);
    EXPECT_EQ(r.parsed().at("skippedItems"),
              json::parse(R"([{"name":"launcher.desktop","reason":"桌面启动器"}])"));
    EXPECT_EQ(r.parsed().at("folderIssues").as_array().size(), 1u);
}

// Compares whole messages, with the system's own error text taken from errorText() so that the
// test doesn't depend on its wording.
TEST_F(CommandLine, FailuresShowTheSystemText) {
    // The message names the folder it concerns.
    Outcome r = run({"preview", (dir.path() / "missing").string()});
    EXPECT_EQ(r.status, failure);
    EXPECT_EQ(r.err, "~/missing：打开文件夹失败：" + desktop::errorText(ENOENT) + "\n");
    EXPECT_TRUE(r.out.empty());

    r = run({"undo", "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"});
    EXPECT_EQ(r.status, failure);
    // The id was typed in lower case and comes back in its canonical upper case.
    EXPECT_EQ(r.err, "找不到批次 0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9。\n");
    EXPECT_TRUE(r.out.empty());

    // A second process holds the journal: every command that needs it is refused.
    fs::create_directories(journal);
    // Held in an optional so that the lock can be let go in the middle of the test. The journal
    // folder has to be created first, as the lock file lies in it.
    std::optional<testsupport::LockHolder> holder;
    holder.emplace((journal / "write.lock").string());
    ASSERT_TRUE(holder->locked());
    put("a.txt");
    // The undo names a batch that doesn't exist, yet the answer is about the lock: the journal
    // can't be consulted before the lock is taken.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"history"},
                                               {"apply", folder.string()},
                                               {"undo", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}}) {
        r = run(args);
        EXPECT_EQ(r.status, failure) << args[0];
        EXPECT_EQ(r.err, "另一个窗口正在写入整理记录，请稍后重试。\n") << args[0];
    }
    holder.reset();
    // Apply was refused before it moved anything, and once the holder is gone the journal is
    // usable again.
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
    EXPECT_EQ(run({"history"}).status, success);
}

// A new folder takes the old one's path, so the path alone still looks right. Undo has to notice
// that it is a different folder and stop, instead of working on the wrong one.
TEST_F(CommandLine, UndoFailureNamesTheBatchFolder) {
    put("a.txt");
    Outcome r = run({"apply", folder.string(), "--json"});
    ASSERT_EQ(r.status, success) << r.err;
    const std::string id(r.parsed().at("batch").as_string());
    fs::rename(folder, dir.path() / "Desktop-old");
    fs::create_directory(folder);
    r = run({"undo", id});
    EXPECT_EQ(r.status, failure);
    EXPECT_EQ(r.err, "~/Desktop：原文件夹已变化，操作已停止。\n");
}

TEST_F(CommandLine, PreviewTableInChinese) {
    put("b.txt", "hello");
    put("a.png");
    put("dup.txt");
    put("桌面分类/文档/dup.txt");
    const Outcome r = run({"preview", folder.string()});
    ASSERT_EQ(r.status, success);
    EXPECT_NE(r.out.find("待整理 2　分类 2　跳过 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("名称"), std::string::npos);
    EXPECT_NE(r.out.find("目标分类"), std::string::npos);
    EXPECT_NE(r.out.find("文档 *"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("* 目标已有同名项目，将保留当前文件"), std::string::npos);
    // Rows in name order, columns aligned by display width.
    const auto a = r.out.find("a.png"), b = r.out.find("b.txt");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    // The folder is emptied, category folders included, so the preview has nothing to offer and
    // says so in words.
    fs::remove_all(folder);
    fs::create_directory(folder);
    EXPECT_NE(run({"preview", folder.string()}).out.find("当前没有可整理的项目"),
              std::string::npos);
}

// Linux file names are bytes and need not be UTF-8, while JSON and the terminal need valid text.
// The name must be repaired for display only: preview and apply still have to find the folder by
// its real bytes.
TEST_F(CommandLine, PathsThatAreNotUtf8AreShownRepaired) {
    // One U+FFFD for the maximal invalid subsequence "\xE2\x82" (a character cut short).
    const fs::path odd = dir.make("Desk\xE2\x82top");
    dir.write("Desk\xE2\x82top/a.txt", "A");
    // The JSON root is the resolved path, so the temporary folder is resolved too, in case it lies
    // behind a link.
    const std::string shown = fs::canonical(dir.path()).string() + "/Desk\uFFFDtop";

    Outcome r = run({"preview", odd.string(), "--json"});
    ASSERT_EQ(r.status, success) << r.err;
    EXPECT_EQ(r.parsed().at("root"), json::value(shown));
    r = run({"preview", odd.string()});
    EXPECT_TRUE(r.out.starts_with("~/Desk\uFFFDtop\n")) << r.out;

    ASSERT_EQ(run({"apply", odd.string()}).status, success);
    // Read back from the journal, the folder shows the same repaired text as the preview did.
    EXPECT_EQ(run({"history", "--json"}).parsed().as_array()[0].at("root"), json::value(shown));
    r = run({"history"});
    EXPECT_NE(r.out.find("~/Desk\uFFFDtop"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xE2\x82t"), std::string::npos) << "raw bytes reached the table";
}

// Names that would move the cursor, recolour the terminal or reverse the reading order must appear
// escaped in the table, and long ones are cut to 60 columns. The cut counts display width, not
// characters: 59 narrow letters and "…" fill 60, and so do 报告 (4 columns), 55 letters and "…".
TEST_F(CommandLine, TablesEscapeWhatWouldActOnTheTerminalAndCutLongNames) {
    const struct {
        const char* what;
        std::string name;
        std::string shownAs;
    } cases[] = {
        {"escape sequence", "\x1b[31mred.txt", "\\x1b[31mred.txt"},
        {"line breaks", "two\r\nlines.txt", "two\\x0d\\x0alines.txt"},
        {"delete", "del\x7f.txt", "del\\x7f.txt"},
        {"C1 control", "next\u0085line.txt", "next\\u0085line.txt"},
        {"right-to-left override", "invoice\u202Etxt.exe", "invoice\\u202etxt.exe"},
        {"isolates and marks", "\u2066a\u2069\u200E\u200F\u061C.txt",
         "\\u2066a\\u2069\\u200e\\u200f\\u061c.txt"},
        {"long name", std::string(80, 'n') + ".txt", std::string(59, 'n') + "…"},
        {"long wide name", "报告" + std::string(60, 'w') + ".txt",
         "报告" + std::string(55, 'w') + "…"},
        {"ordinary name", "季度报告.txt", "季度报告.txt"},
    };
    for (const auto& c : cases)
        put(c.name);
    const Outcome r = run({"preview", folder.string()});
    ASSERT_EQ(r.status, success) << r.err;
    for (const auto& c : cases) {
        // The two spaces after the name are the least gap between columns, so the match also
        // proves that the cell ends there.
        EXPECT_NE(r.out.find(c.shownAs + "  "), std::string::npos) << c.what << "\n" << r.out;
        // An ordinary name is shown as it is, so only the altered ones can be required to be
        // absent in their raw form.
        if (c.shownAs != c.name) {
            EXPECT_EQ(r.out.find(c.name), std::string::npos) << c.what << " reached the table";
        }
    }
    // Line feed is left out because the table itself uses it to end its lines.
    for (char control : {'\x1b', '\r', '\x7f'})
        EXPECT_EQ(r.out.find(control), std::string::npos);
    // Every row has its columns in the same place: the group column starts at one width.
    // (Columns of this fixture's characters: CJK ones take two, every other one.)
    const auto columns = [](std::string_view text) {
        std::size_t width = 0;
        for (unsigned char byte : text) {
            if ((byte & 0xC0) != 0x80)
                width += byte >= 0xE3 && byte <= 0xE9 ? 2 : 1;
        }
        return width;
    };
    std::istringstream lines(r.out);
    std::string line;
    std::set<std::size_t> groupColumns;
    // The empty loop reads up to and including the header line; the next one then takes the rows
    // as far as the blank line or the end.
    while (std::getline(lines, line) && !line.starts_with("名称")) {
    }
    while (std::getline(lines, line) && !line.empty()) {
        const auto gap = line.find("  ");
        ASSERT_NE(gap, std::string::npos) << line;
        // The first double space ends the name, and the next character that is no space begins the
        // group. The width of all that lies before it is the group's column, and the set keeps one
        // entry if the rows agree.
        groupColumns.insert(columns(line.substr(0, line.find_first_not_of(' ', gap))));
    }
    ASSERT_EQ(groupColumns.size(), std::size_t(1)) << r.out;
    EXPECT_EQ(*groupColumns.begin(), std::size_t(62)) << "60 columns of name and the gap";

    // JSON keeps the names as they are.
    const json::array items =
        run({"preview", folder.string(), "--json"}).parsed().at("items").as_array();
    // A program reading JSON needs the real name to act on the file, so the parsed value must hold
    // the escape character itself.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const json::value& item) {
        return item.at("name") == "\x1b[31mred.txt";
    }));
}

// A failed final save must not pass for a failed apply: the files have moved, so the user needs
// the batch id and a warning. The status is therefore the one for issues, and the id still goes to
// standard output.
TEST_F(CommandLine, ApplyShowsTheBatchWhenTheFinalRecordCannotBeSaved) {
    // The first save succeeds; the final one finds the disk full after the moves.
    struct FullAfterFirstSave : desktop::SystemCalls {
        mutable int renames = 0;
        // Fails the second call only. Both files are still moved, so the moves don't pass through
        // this call and the count follows the saves. The counter is mutable because the method is
        // const.
        int renameat(int a, const char* from, int b, const char* to) const override {
            if (++renames == 2) {
                errno = ENOSPC;
                return -1;
            }
            return SystemCalls::renameat(a, from, b, to);
        }
    } calls;
    // Uses the fixture's journal, so that the ordinary organizer behind run() can undo this batch
    // afterwards.
    const desktop::Organizer full{
        journal, {services.locale(), services.fileTypes(), services.clock(), calls}};
    put("a.txt");
    put("b.txt");
    const sorvane::CommandLineContext context{full, services.locale(), folder.string(), dir.str()};
    std::ostringstream out, err;
    const int status = sorvane::runCommandLine({"apply"}, context, out, err);
    EXPECT_EQ(status, issues);
    EXPECT_TRUE(out.str().starts_with("已移动 2 项。\n批次 ")) << out.str();
    EXPECT_TRUE(err.str().starts_with("警告：整理记录未能更新（")) << err.str();
    EXPECT_NE(err.str().find(desktop::errorText(ENOSPC)), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("已移动的项目仍可用此批次撤销。"), std::string::npos) << err.str();

    // The id shown undoes the batch.
    const std::string id =
        out.str().substr(out.str().find("批次 ") + std::string("批次 ").size(), 36);
    // The undo relies on the record of the first save, made before the moves, which is why it can
    // bring back both files.
    const Outcome undone = run({"undo", id});
    EXPECT_EQ(undone.status, success) << undone.err;
    EXPECT_EQ(undone.out, "已恢复 2 项。\n");
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
}

// When the journal has no room, apply must refuse before the first move, and the message has to
// name the journal's folder, as the disk of the tidied folder may have plenty of space.
TEST_F(CommandLine, ApplyRefusedForWantOfJournalRoomNamesTheJournal) {
    struct NoRoom : desktop::SystemCalls {
        int statvfs(const char* path, struct ::statvfs* out) const override {
            // Asks the real system first and changes only the free blocks, so the other fields,
            // such as the block size, stay plausible.
            const int r = SystemCalls::statvfs(path, out);
            out->f_bavail = 0;
            return r;
        }
    } calls;
    const desktop::Organizer full{
        journal, {services.locale(), services.fileTypes(), services.clock(), calls}};
    put("a.txt");
    const sorvane::CommandLineContext context{full, services.locale(), folder.string(), dir.str()};
    std::ostringstream out, err;
    EXPECT_EQ(sorvane::runCommandLine({"apply"}, context, out, err), failure);
    EXPECT_EQ(err.str(), "~/History：整理记录所在的磁盘空间不足，未移动任何项目。\n");
    EXPECT_TRUE(out.str().empty()) << out.str();
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
}

// An empty home is what SystemServices::homeFolder() returns when HOME is unset or relative. The
// folder and the organizer given here are usable, so the refusal comes from the missing home
// alone, and it must come before any file or the journal is touched.
TEST_F(CommandLine, WithoutAHomeFolderCommandsFail) {
    put("a.txt");
    const sorvane::CommandLineContext context{organizer, services.locale(), folder.string(), ""};
    std::ostringstream out, err;
    EXPECT_EQ(sorvane::runCommandLine({"apply"}, context, out, err), failure);
    EXPECT_NE(err.str().find("找不到主文件夹"), std::string::npos) << err.str();
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
    EXPECT_FALSE(fs::exists(journal));
}
