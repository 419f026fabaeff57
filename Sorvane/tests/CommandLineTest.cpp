#include "Sorvane/CommandLine.h"
#include "Sorvane/SystemServices.h"
#include "organizer-core/JournalRecords.h"
#include "platform/UniqueFd.h"
#include "testsupport/TempDir.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace json = boost::json;
using sorvane::ExitStatus::failure;
using sorvane::ExitStatus::issues;
using sorvane::ExitStatus::success;
using sorvane::ExitStatus::usage;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
    json::value parsed() const {
        json::error_code ec;
        auto v = json::parse(out, ec);
        EXPECT_FALSE(ec) << out;
        return v;
    }
};

class CommandLine : public ::testing::Test {
protected:
    testsupport::TempDir dir{"sorvane-cli"};
    fs::path folder = dir.make("Desktop");
    fs::path journal = dir.path() / "History";
    sorvane::SystemServices services;
    desktop::Organizer organizer{journal,
                                 {services.locale(), services.fileTypes(), services.clock()}};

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
    put("a.txt");
    for (const auto& args : cases) {
        const Outcome r = run(args);
        const std::string shown =
            args.empty() ? "(none)" : args[0] + " …" + std::to_string(args.size());
        EXPECT_EQ(r.status, usage) << shown;
        EXPECT_NE(r.err.find("sorvane undo BATCH-ID"), std::string::npos) << shown;
        EXPECT_TRUE(r.out.empty()) << shown;
    }
    EXPECT_FALSE(fs::exists(journal)) << "nothing may reach the journal";
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
    EXPECT_EQ(run({"--help"}).status, success);
}

TEST_F(CommandLine, PreviewJsonDescribesEveryOfferedItem) {
    put("report.pdf", "12345");
    put("photo.png");
    put("桌面分类/图片/photo.png", "already there");
    put("Album/x.txt");
    fs::create_symlink(folder / "report.pdf", folder / "link");
    const timespec times[2] = {{1'709'600'000, 500'000'000}, {1'709'600'000, 500'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "report.pdf").c_str(), times, 0), 0);

    const Outcome r = run({"preview", folder.string(), "--include-folders", "--json"});
    ASSERT_EQ(r.status, success) << r.err;
    EXPECT_TRUE(r.out.starts_with(R"({"root":)")) << r.out;
    const json::value v = r.parsed();
    EXPECT_EQ(v.at("root"), json::value(fs::canonical(folder).string()));
    EXPECT_EQ(v.at("skipped"), 1); // the link
    const json::array& items = v.at("items").as_array();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], json::parse(R"({"name":"Album","group":"文件夹","conflict":false,)"
                                    R"("isDirectory":true,"bytes":4096,"modified":)" +
                                    json::serialize(items[0].at("modified")) + "}"));
    EXPECT_EQ(items[1].at("name"), "photo.png");
    EXPECT_EQ(items[1].at("conflict"), true);
    EXPECT_EQ(items[2], json::parse(R"({"name":"report.pdf","group":"文档","conflict":false,)"
                                    R"("isDirectory":false,"bytes":5,)"
                                    R"("modified":"2024-03-05T00:53:20Z"})")); // fraction dropped
}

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
    EXPECT_EQ(v.at("issues"), json::array());
    const std::string id(v.at("batch").as_string());
    EXPECT_EQ(desktop::canonicalBatchId(id), id);
    EXPECT_TRUE(fs::exists(journal / (id + ".json")));
    EXPECT_TRUE(fs::exists(folder / "桌面分类" / "文档" / "a.txt"));
    EXPECT_TRUE(fs::exists(folder / "b.txt"));

    r = run({"apply", folder.string(), "--only", "c.png", "--json"});
    EXPECT_EQ(r.status, issues);
    EXPECT_EQ(r.parsed(), json::parse(R"({"batch":null,"moved":0,"issues":[]})"));

    r = run({"apply", folder.string()}); // every movable item, as a table
    EXPECT_EQ(r.status, success) << r.err;
    EXPECT_TRUE(r.out.starts_with("已移动 1 项。\n批次 ")) << r.out;
    EXPECT_TRUE(fs::exists(folder / "桌面分类" / "文档" / "b.txt"));
    EXPECT_TRUE(fs::exists(folder / "c.png"));
}

TEST_F(CommandLine, HistoryAndUndo) {
    Outcome r = run({"history"});
    EXPECT_EQ(r.status, success);
    EXPECT_EQ(r.out, "还没有整理记录\n");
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
    std::string lower = id;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    r = run({"undo", lower});
    EXPECT_EQ(r.status, issues);
    EXPECT_EQ(r.out,
              "已恢复 1 项，有 1 项需要处理。\n未移动的项目\n  a.txt：目标位置已有同名项目。\n");
    fs::remove(folder / "a.txt");
    r = run({"undo", id, "--json"});
    EXPECT_EQ(r.status, success);
    EXPECT_EQ(r.parsed(), json::parse(R"({"moved":1,"issues":[]})"));
    EXPECT_EQ(run({"history", "--json"}).parsed().as_array()[0].at("isRestored"), true);
    EXPECT_NE(run({"history"}).out.find("已撤销"), std::string::npos);
}

TEST_F(CommandLine, FailuresShowTheSystemText) {
    Outcome r = run({"preview", (dir.path() / "missing").string()});
    EXPECT_EQ(r.status, failure);
    EXPECT_EQ(r.err, "打开文件夹失败：" + desktop::errorText(ENOENT) + "\n");
    EXPECT_TRUE(r.out.empty());

    r = run({"undo", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"});
    EXPECT_EQ(r.status, failure);
    EXPECT_NE(r.err.find("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.json"), std::string::npos) << r.err;

    // A second process holds the journal: every command that needs it is refused.
    fs::create_directories(journal);
    int ready[2], release[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    platform::UniqueFd readyRead(ready[0]), readyWrite(ready[1]);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    platform::UniqueFd releaseRead(release[0]), releaseWrite(release[1]);
    const pid_t holder = fork();
    if (holder == 0) {
        releaseWrite.reset(); // so that the parent's close ends the read below
        const int fd = open((journal / "write.lock").c_str(), O_RDWR | O_CREAT, 0600);
        const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        char byte;
        if (write(readyWrite.get(), &ok, 1) == 1)
            (void)!read(releaseRead.get(), &byte, 1);
        _exit(0);
    }
    readyWrite.reset();
    releaseRead.reset();
    char ok = 'n';
    ASSERT_EQ(read(readyRead.get(), &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    put("a.txt");
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"history"},
                                               {"apply", folder.string()},
                                               {"undo", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}}) {
        r = run(args);
        EXPECT_EQ(r.status, failure) << args[0];
        EXPECT_EQ(r.err, "另一个窗口正在写入整理记录，请稍后重试。\n") << args[0];
    }
    releaseWrite.reset();
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
    EXPECT_EQ(run({"history"}).status, success);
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
    fs::remove_all(folder);
    fs::create_directory(folder);
    EXPECT_NE(run({"preview", folder.string()}).out.find("当前没有可整理的项目"),
              std::string::npos);
}

TEST_F(CommandLine, PathsThatAreNotUtf8AreShownRepaired) {
    // One U+FFFD for the maximal invalid subsequence "\xE2\x82" (a character cut short).
    const fs::path odd = dir.make("Desk\xE2\x82top");
    dir.write("Desk\xE2\x82top/a.txt", "A");
    const std::string shown = fs::canonical(dir.path()).string() + "/Desk\uFFFDtop";

    Outcome r = run({"preview", odd.string(), "--json"});
    ASSERT_EQ(r.status, success) << r.err;
    EXPECT_EQ(r.parsed().at("root"), json::value(shown));
    r = run({"preview", odd.string()});
    EXPECT_TRUE(r.out.starts_with("~/Desk\uFFFDtop\n")) << r.out;

    ASSERT_EQ(run({"apply", odd.string()}).status, success);
    EXPECT_EQ(run({"history", "--json"}).parsed().as_array()[0].at("root"), json::value(shown));
    r = run({"history"});
    EXPECT_NE(r.out.find("~/Desk\uFFFDtop"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xE2\x82t"), std::string::npos) << "raw bytes reached the table";
}
