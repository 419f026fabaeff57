// SPDX-License-Identifier: GPL-3.0-or-later
// The real `sorvane` program, started as a child without any display.

#include "Sorvane/CommandLine.h"
#include "platform/UniqueFd.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using sorvane::ExitStatus::success;
using sorvane::ExitStatus::usage;

namespace {

// What one run leaves behind. status keeps -1 when the pipes could not be made and also when a
// signal ended the child; a real exit code is 0 to 255, so the two never mix.
struct Output {
    int status = -1;
    std::string out, err;
};

// Reads until read gives 0, which comes once the last write end of the pipe is closed, or -1 on an
// error; either way the text read so far is returned. Until then it blocks.
std::string drain(const platform::UniqueFd& fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    return text;
}

// `unset` names environment variables the child starts without.
Output runProgram(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& unset = {}) {
    // Both ends close on exec, so the child keeps only what it dup2s onto 1 and 2.
    auto out = platform::makePipe(), err = platform::makePipe();
    // An empty result carries status -1, so a caller's status check fails instead of reading empty
    // output as a good run.
    if (!out || !err)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out->write.get(), 1);
        dup2(err->write.get(), 2);
        // Unset after the fork, so the test process keeps its own environment and later runs
        // inherit it unchanged.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        for (const auto& name : unset)
            unsetenv(name.c_str());
        // execv wants pointers to non-const char but does not write through them, hence the casts.
        // The strings belong to arguments, which outlives the call; the null pointer added last
        // ends the list.
        std::vector<char*> argv{const_cast<char*>(SORVANE_PROGRAM)};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SORVANE_PROGRAM, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, which would otherwise run or be printed twice; 127 is the
        // shell's code for a command it cannot find.
        _exit(127);
    }
    // The parent must drop its own write ends before reading: while one stays open, read sees no
    // end of file and drain would wait forever.
    out->write.reset();
    err->write.reset();
    Output o;
    // Small outputs: reading one pipe to its end before the other cannot block here.
    o.out = drain(out->read);
    o.err = drain(err->read);
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

} // namespace

// One file taken through preview, apply and undo, each in a new process, so the undo can know the
// batch only from its id and the journal on disk.
TEST(SorvaneProgram, WorksHeadlessWithoutADisplay) {
    testsupport::TempDir dir;
    dir.write("Desktop/a.txt", "A");
    const std::string folder = (dir.path() / "Desktop").string();

    const Output preview = runProgram({"preview", folder, "--json"});
    ASSERT_EQ(preview.status, success) << preview.err;
    const auto v = boost::json::parse(preview.out);
    EXPECT_EQ(v.at("items").as_array().size(), 1u);

    const Output apply = runProgram({"apply", folder, "--json"});
    ASSERT_EQ(apply.status, success) << apply.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Desktop" / "桌面分类" / "文档" / "a.txt"));
    // The journal is the user's: the test's private home.
    const std::string id(boost::json::parse(apply.out).at("batch").as_string());
    // Read here in the test process; the child inherits the same value, so both mean the same
    // journal folder.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dataHome) / "Sorvane" / "History" /
                                        (id + ".json")));

    const Output undo = runProgram({"undo", id});
    EXPECT_EQ(undo.status, success) << undo.err;
    EXPECT_EQ(undo.out, "已恢复 1 项。\n");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Desktop" / "a.txt"));
}

// Without any command the program is the window; an unknown one is a usage error.
TEST(SorvaneProgram, AnUnknownCommandShowsItsUsage) {
    const Output o = runProgram({"frobnicate"});
    EXPECT_EQ(o.status, usage);
    EXPECT_NE(o.err.find("sorvane preview [FOLDER]"), std::string::npos) << o.err;
}

// apply fails even though its folder is given in full, because the place of the journal is unknown
// too.
TEST(SorvaneProgram, WithoutAHomeFolderItFailsAndWritesNothing) {
    testsupport::TempDir dir;
    dir.write("Desktop/a.txt", "A");
    const std::string folder = (dir.path() / "Desktop").string();
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"apply", folder}, {"history"}, {"preview"}}) {
        const Output o = runProgram(arguments, {"HOME"});
        EXPECT_EQ(o.status, sorvane::ExitStatus::failure) << arguments[0];
        EXPECT_EQ(o.err, "找不到主文件夹：环境变量 HOME 未设置，无法确定桌面和整理记录的位置。\n")
            << arguments[0];
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Desktop" / "a.txt"));
    // Where an empty home would lead: the relative data path joined to nothing starts at the root
    // of the file system.
    EXPECT_FALSE(std::filesystem::exists("/.local/share/Sorvane"));
    EXPECT_EQ(runProgram({"--help"}, {"HOME"}).status, success) << "help needs no home";
}
