// SPDX-License-Identifier: GPL-3.0-or-later
// Session programs: the Exec argument a desktop entry needs for a path, and starting a
// program detached (how each start ends, and that the program is no child of the caller
// and keeps none of its descriptors).

#include "platform/linux/LinuxSessionPrograms.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct QuotingCase {
    const char* name;
    const char* path;
    const char* exec; // the Exec value as written in the file
};

void PrintTo(const QuotingCase& c, std::ostream* os) {
    *os << c.name;
}

class ExecArgument : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(ExecArgument, QuotesAndEscapesAsTheDesktopEntryFormatAsks) {
    EXPECT_EQ(platform::desktopExecArgument(GetParam().path), GetParam().exec);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExecArgument,
    ::testing::Values(QuotingCase{"plain", "/usr/bin/pelmora-recorder",
                                  R"("/usr/bin/pelmora-recorder")"},
                      QuotingCase{"space", "/opt/my apps/rec", R"("/opt/my apps/rec")"},
                      // Reserved inside quotes: one backslash before each.
                      QuotingCase{"dollarQuoteBacktick", "/a$b\"c`d", R"("/a\\$b\\"c\\`d")"},
                      // A backslash: escaped for the quotes, then both doubled for the string.
                      QuotingCase{"backslash", "/a\\b", R"("/a\\\\b")"},
                      // A field code would be expanded: "%%" is a literal "%".
                      QuotingCase{"percent", "/a%fb", R"("/a%%fb")"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(StartDetached, EachWayAStartEnds) {
    using platform::DetachedStart;
    testsupport::TempDir dir;
    const std::string report = (dir.path() / "report").string();
    // The program reports its parent and its open descriptors, then says it is ready.
    const std::string script = "echo $PPID > '" + report + "'; ls /proc/self/fd >> '" + report +
                               "'; echo ready >&3; sleep 0.2";
    EXPECT_EQ(platform::startDetached({"/bin/sh", "-c", script, "sh"}, "--ready-fd=", 5s),
              DetachedStart::ready);
    std::istringstream lines(readFile(report));
    pid_t parent = 0;
    lines >> parent;
    EXPECT_NE(parent, getpid());
    std::vector<int> fds;
    for (int fd; lines >> fd;)
        fds.push_back(fd);
    // 0, 1 and 2 on /dev/null, 3 the readiness pipe, and the one ls opened to list them.
    EXPECT_LE(fds.size(), 5u) << readFile(report);

    EXPECT_EQ(platform::startDetached({"/bin/sh", "-c", "exit 0", "sh"}, "--ready-fd=", 5s),
              DetachedStart::ended);
    EXPECT_EQ(platform::startDetached({(dir.path() / "missing").string()}, "--ready-fd=", 5s),
              DetachedStart::ended);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::startDetached({"/bin/sh", "-c", "sleep 3", "sh"}, "--ready-fd=", 300ms),
              DetachedStart::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}
