// The real `sorvane` program, started as a child without any display.

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Output {
    int status = -1;
    std::string out, err;
};

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    close(fd);
    return text;
}

Output runProgram(const std::vector<std::string>& arguments) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        std::vector<char*> argv{const_cast<char*>(SORVANE_PROGRAM)};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SORVANE_PROGRAM, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Output o;
    // Small outputs: reading one pipe to its end before the other cannot block here.
    o.out = drain(out[0]);
    o.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

} // namespace

TEST(SorvaneProgram, WorksHeadlessWithoutADisplay) {
    testsupport::TempDir dir;
    dir.write("Desktop/a.txt", "A");
    const std::string folder = (dir.path() / "Desktop").string();

    const Output preview = runProgram({"preview", folder, "--json"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    const auto v = boost::json::parse(preview.out);
    EXPECT_EQ(v.at("items").as_array().size(), 1u);

    const Output apply = runProgram({"apply", folder, "--json"});
    ASSERT_EQ(apply.status, 0) << apply.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Desktop" / "桌面分类" / "文档" / "a.txt"));
    // The journal is the user's: the test's private home.
    const std::string id(boost::json::parse(apply.out).at("batch").as_string());
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dataHome) / "Sorvane" / "History" /
                                        (id + ".json")));

    const Output undo = runProgram({"undo", id});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out, "已恢复 1 项。\n");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Desktop" / "a.txt"));
}

TEST(SorvaneProgram, WithoutACommandItShowsItsUsage) {
    const Output o = runProgram({});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("sorvane preview [FOLDER]"), std::string::npos) << o.err;
    EXPECT_EQ(runProgram({"frobnicate"}).status, 2);
}
