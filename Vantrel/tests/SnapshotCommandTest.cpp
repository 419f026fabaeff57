// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vantrel/SnapshotCommand.h"

#include "platform/UniqueFd.h"
#include "platform/linux/LinuxLocale.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/TempDir.h"
#include "testsupport/XcbTestWindows.h"
#include "testsupport/XvfbSession.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>

// POSIX leaves this declaration to the program. Both runVantrel and the Wayland test copy the
// child's environment from here, so a setenv in this process reaches every child built from such a
// copy afterwards.
extern char** environ;

using processcore::testing::Child;
using vantrel::SnapshotOptions;

namespace {

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<SnapshotOptions> expected; // absent: refused
};

class SnapshotArguments : public ::testing::TestWithParam<ArgumentCase> {};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgumentCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

TEST_P(SnapshotArguments, AreParsedOrRefused) {
    const auto parsed = vantrel::parseSnapshotArguments(GetParam().arguments);
    if (GetParam().expected) {
        // A fatal check, because std::get below would throw on the other alternative. The streamed
        // reason is evaluated only when the check fails, which is when the variant holds the
        // string.
        ASSERT_TRUE(std::holds_alternative<SnapshotOptions>(parsed))
            << std::get<std::string>(parsed);
        // The defaulted operator== compares all three fields, so a case that leaves out byApp also
        // checks that it stayed false.
        EXPECT_EQ(std::get<SnapshotOptions>(parsed), *GetParam().expected);
    } else {
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed));
    }
}

// The interval cases mark the accepted range: 0.25 and 3 pass, while 0, -1, nan, inf and 3601 are
// refused, as is a number with trailing text such as "1s". The lambda at the end turns each case's
// name into a test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotArguments,
    ::testing::Values(
        ArgumentCase{"bare", {"--snapshot"}, SnapshotOptions{1.0, false}},
        ArgumentCase{"json", {"--snapshot", "--json"}, SnapshotOptions{1.0, true}},
        ArgumentCase{"intervalAndJson",
                     {"--snapshot", "--interval", "0.25", "--json"},
                     SnapshotOptions{0.25, true}},
        ArgumentCase{"jsonThenInterval",
                     {"--snapshot", "--json", "--interval", "3"},
                     SnapshotOptions{3, true}},
        ArgumentCase{
            "byApp", {"--snapshot", "--by-app", "--json"}, SnapshotOptions{1.0, true, true}},
        ArgumentCase{"intervalWithoutValue", {"--snapshot", "--interval"}, std::nullopt},
        ArgumentCase{"zeroInterval", {"--snapshot", "--interval", "0"}, std::nullopt},
        ArgumentCase{"negativeInterval", {"--snapshot", "--interval", "-1"}, std::nullopt},
        ArgumentCase{"intervalWithUnit", {"--snapshot", "--interval", "1s"}, std::nullopt},
        ArgumentCase{"notANumber", {"--snapshot", "--interval", "nan"}, std::nullopt},
        ArgumentCase{"infinite", {"--snapshot", "--interval", "inf"}, std::nullopt},
        ArgumentCase{"overAnHour", {"--snapshot", "--interval", "3601"}, std::nullopt},
        ArgumentCase{"unknownOption", {"--snapshot", "--verbose"}, std::nullopt},
        ArgumentCase{"withoutSnapshot", {"--json"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotJson, WritesTheRowsInTheSamplersOrderWithSortedKeys) {
    processcore::ProcessSnapshot snapshot;
    // The 250 ms past the whole second must vanish: the JSON below is expected to end in
    // 22:13:20Z, without a fraction.
    snapshot.timestamp =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'250));
    processcore::ProcessRow tool;
    // In order: the PID, the start time's whole seconds, then its microseconds. They come out as
    // the separate keys pid, startSeconds and startMicroseconds.
    tool.id = {4321, 1'699'999'000, 500'000};
    tool.parentPID = 1000;
    tool.name = "tool";
    tool.path = "/usr/local/bin/tool";
    // A row's -1 is written as the number -1, whereas the machine's CPU, not set in this snapshot,
    // is written as null.
    tool.cpu = -1;
    tool.memory = 1 << 20;
    tool.canEnd = true;
    // A copy, so the parent PID, start time and memory repeat in the second row. Its PID 12
    // follows 4321, which would show up if the writer sorted the rows by PID.
    processcore::ProcessRow app = tool;
    app.id.pid = 12;
    // The byte E9 opens a multi-byte UTF-8 sequence, but a space follows it. Only that byte
    // becomes U+FFFD (EF BF BD in the expected text); the valid Chinese characters after it
    // survive.
    app.name = "caf\xE9 编辑器"; // not UTF-8 throughout
    app.path = "/Applications/A.app/Contents/MacOS/A";
    app.bundlePath = "/Applications/A.app";
    app.isApplication = app.isForegroundApp = true;
    app.cpu = 12.5;
    app.canEnd = false;
    app.applicationId = "org.example.A";
    snapshot.rows = {tool, app};
    // Filled by position: id, name, bundlePath, isForegroundApp, cpu, memory, processCount,
    // groups. Reordering the struct's fields would change what these values mean.
    snapshot.applications = {{"org.example.A",
                              "A",
                              "/apps/org.example.A.desktop",
                              true,
                              12.5,
                              1 << 20,
                              1,
                              {"/app.slice/app-org.example.A-1.scope"}}};

    // The whole line is compared, so key order, spacing and number format all count. The
    // replacement character sits in an ordinary literal because raw literals do not process \x
    // escapes.
    EXPECT_EQ(
        vantrel::snapshotJson(snapshot),
        R"({"applications":[{"bundlePath":"/apps/org.example.A.desktop",)"
        R"("cpu":12.5,"groups":["/app.slice/app-org.example.A-1.scope"],"id":"org.example.A",)"
        R"("isForegroundApp":true,"memory":1048576,"name":"A","processCount":1}],)"
        R"("rows":[{"applicationId":null,"bundlePath":null,"canEnd":true,"cpu":-1,"isApplication":false,"isForegroundApp":false,)"
        R"("memory":1048576,"name":"tool","parentPID":1000,"path":"/usr/local/bin/tool","pid":4321,)"
        R"("startMicroseconds":500000,"startSeconds":1699999000},{"applicationId":"org.example.A",)"
        R"("bundlePath":"/Applications/A.app",)"
        R"("canEnd":false,"cpu":12.5,"isApplication":true,"isForegroundApp":true,"memory":1048576,)"
        R"("name":"caf)"
        "\xEF\xBF\xBD"
        R"( 编辑器","parentPID":1000,"path":"/Applications/A.app/Contents/MacOS/A",)"
        R"("pid":12,"startMicroseconds":500000,"startSeconds":1699999000}],"systemCPU":null,)"
        R"("timestamp":"2023-11-14T22:13:20Z"})");
    // The other side of both cases: a known CPU figure is a number, and empty lists are written as
    // [] rather than left out.
    snapshot.systemCPU = 37.5;
    snapshot.rows.clear();
    snapshot.applications.clear();
    EXPECT_EQ(
        vantrel::snapshotJson(snapshot),
        R"({"applications":[],"rows":[],"systemCPU":37.5,"timestamp":"2023-11-14T22:13:20Z"})");
}

TEST(SnapshotTable, ShowsCharactersThatWouldActOnTheTerminalEscaped) {
    // A process may name itself anything: an escape that clears the screen, a right-to-left
    // override that reverses the rest of the line, a line break that forges a row.
    processcore::ProcessSnapshot snapshot;
    processcore::ProcessRow row;
    row.id = {77, 1'700'000'000, 0};
    row.parentPID = 1;
    row.name = "evil\x1b[2J\u202Egnp.exe\nforged";
    row.path = "/tmp/\u009B"
               "31m\u2066x";
    row.memory = 1024;
    snapshot.rows = {row};
    platform::LinuxLocale locale;
    const std::string table = vantrel::snapshotTable(snapshot, locale);
    EXPECT_NE(table.find("evil\\x1b[2J\\u202egnp.exe\\x0aforged  /tmp/\\u009b31m\\u2066x\n"),
              std::string::npos)
        << table;
    // The search is by bytes, so U+009B is looked for as its UTF-8 form C2 9B.
    for (const char* raw : {"\x1b", "\u202E", "\xC2\x9B", "\u2066", "forged\n"})
        EXPECT_EQ(table.find(raw), std::string::npos) << raw;
    // A table of one process has three line breaks. A raw one from the name would make a fourth,
    // and with it a forged row.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
}

namespace {

// A status of -1 means that a pipe or the spawn failed, or that a signal ended the program. Exit
// codes run from 0 to 255, so the two cannot be confused.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Runs the built program with `arguments` and `display` ("" for none).
ProgramRun runVantrel(const std::vector<std::string>& arguments, const std::string& display) {
    // posix_spawn takes arrays of mutable pointers ended by a null. The pointers are taken only
    // once the vector of strings is complete, since growing it could move the strings; the
    // environment below is built in the same order.
    std::vector<std::string> argv{VANTREL_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env;
    // The inherited DISPLAY is dropped even when another is given, so the child never sees two.
    // Eight is the length of "DISPLAY="; WAYLAND_DISPLAY does not start with it and is passed on.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 8) != "DISPLAY=")
            env.emplace_back(*e);
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    ProgramRun run;
    auto out = platform::makePipe(), err = platform::makePipe();
    if (!out || !err)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its own write ends before reading. While it held one, read would never
    // report the end of the output and the drains would not return. After a failed spawn this also
    // lets both end at once.
    out->write.reset();
    err->write.reset();
    const auto drain = [](const platform::UniqueFd& fd, std::string& into) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(fd.get(), buffer, sizeof buffer)) > 0)
            into.append(buffer, std::size_t(n));
    };
    // Both pipes are emptied at the same time. Read one after the other, a child that filled the
    // error pipe would block while the parent still waited for the end of its output.
    std::thread errors([&] { drain(err->read, run.err); });
    drain(out->read, run.out);
    errors.join();
    // The PID is meaningful only after a successful spawn. Waiting comes after draining, because a
    // child blocked on a full pipe would never exit.
    if (spawned == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// The result points into `snapshot` and is valid only as long as that value lives; it is null when
// no row has the PID.
const boost::json::object* rowOf(const boost::json::value& snapshot, std::int64_t pid) {
    for (const auto& row : snapshot.at("rows").as_array())
        if (row.at("pid").as_int64() == pid)
            return &row.as_object();
    return nullptr;
}

// The body of the child process. It reports "ready", then blocks in read until it gets a 'q' or
// the command pipe closes, so it stays in the process table while the test looks.
int sleeper(int commands, int answers) {
    processcore::testing::answer(answers, "ready");
    char c = 0;
    while (::read(commands, &c, 1) == 1 && c != 'q') {
    }
    return 0;
}

} // namespace

TEST(SnapshotCommand, ReportsThisMachinesProcessesWithoutADisplay) {
    Child child(sleeper);
    ASSERT_EQ(child.readLine(), "ready");
    const ProgramRun run = runVantrel({"--snapshot", "--interval", "0.2", "--json"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value snapshot = boost::json::parse(run.out);

    EXPECT_TRUE(std::regex_match(std::string(snapshot.at("timestamp").as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // A whole number is written without a fraction ("100"), so it may read back as an integer.
    ASSERT_TRUE(snapshot.at("systemCPU").is_number()) << run.out.substr(0, 200);
    EXPECT_GE(snapshot.at("systemCPU").to_number<double>(), 0);
    EXPECT_LE(snapshot.at("systemCPU").to_number<double>(), 100);

    const auto* row = rowOf(snapshot, child.pid());
    ASSERT_TRUE(row);
    // The child runs sleeper from this same executable, so its path and name must be the test
    // program's own.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(row->at("parentPID").as_int64(), getpid());
    EXPECT_EQ(row->at("path").as_string(), self);
    EXPECT_EQ(row->at("name").as_string(), std::filesystem::path(self).filename().string());
    EXPECT_TRUE(row->at("bundlePath").is_null());
    EXPECT_FALSE(row->at("isApplication").as_bool());
    EXPECT_TRUE(row->at("canEnd").as_bool());
    EXPECT_GE(row->at("cpu").to_number<double>(), 0); // the second sample has a figure
    EXPECT_GT(row->at("memory").as_int64(), 0);
    // The program's parent is this test: an ancestor, never endable.
    const auto* test = rowOf(snapshot, getpid());
    ASSERT_TRUE(test);
    EXPECT_FALSE(test->at("canEnd").as_bool());
    // PID 1 must not be listed.
    for (const auto& r : snapshot.at("rows").as_array())
        EXPECT_GE(r.at("pid").as_int64(), 2);
}

TEST(SnapshotCommand, LabelsTheApplicationsOfTheDisplay) {
    START_MANAGED_DISPLAY_OR_SKIP(x);
    platform::testing::TestWindowProcess window(
        platform::testing::TestWindowSpec().named("Sketch", "速写板"));
    ASSERT_EQ(window.report(), "ready");
    // Managed and listed by the window manager before the program asks.
    const ProgramRun run = [&] {
        // Up to 21 runs, each a fresh snapshot, until the row is labelled an application. A failed
        // run is returned at once and the last one whatever it holds, so the checks below report
        // the reason.
        for (int attempt = 0;; ++attempt) {
            ProgramRun r = runVantrel({"--snapshot", "--interval", "0.1", "--json"}, x.display());
            if (r.status != 0 || attempt == 20)
                return r;
            const boost::json::value parsed = boost::json::parse(r.out);
            if (const auto* row = rowOf(parsed, window.pid());
                row && row->at("isApplication").as_bool())
                return r;
        }
    }();
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value snapshot = boost::json::parse(run.out);
    const auto* row = rowOf(snapshot, window.pid());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->at("isApplication").as_bool());
    EXPECT_TRUE(row->at("isForegroundApp").as_bool());
    EXPECT_EQ(row->at("name").as_string(), "速写板");
}

TEST(SnapshotCommand, PrintsATableAndRefusesWhatItDoesNotUnderstand) {
    Child child(sleeper);
    ASSERT_EQ(child.readLine(), "ready");
    const ProgramRun table = runVantrel({"--snapshot", "--interval", "0.1"}, "");
    ASSERT_EQ(table.status, 0) << table.err;
    // rfind with position 0 tests only the start of the text.
    EXPECT_EQ(table.out.rfind("整机 CPU ", 0), 0u) << table.out.substr(0, 100);
    // The line break and the spaces around each PID keep it from matching part of a longer number.
    // The memory is matched as two words, a figure and its unit.
    const std::regex line("\\n +" + std::to_string(child.pid()) + " +" + std::to_string(getpid()) +
                          " +[0-9.]+% +[^ ]+ [^ ]+ +yes +[^ ]+ +/");
    EXPECT_TRUE(std::regex_search(table.out, line)) << table.out.substr(0, 400);

    const ProgramRun wrong = runVantrel({"--snapshot", "--interval", "soon"}, "");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.out.empty());
    EXPECT_NE(wrong.err.find("--interval"), std::string::npos);
    // Without arguments the program opens its window; an unknown argument is refused.
    EXPECT_EQ(runVantrel({"--no-such-option"}, "").status, 2);
}

namespace {

// A headless Wayland compositor (weston) with a runtime folder of its own, named in
// this process's environment while it runs.
struct HeadlessCompositor {
    testsupport::TempDir runtime{"wayland-runtime"};
    pid_t pid = -1;
    // Empty means that the variable was not set, and the destructor then removes it again.
    std::string savedRuntime, savedDisplay;
    HeadlessCompositor() {
        ::chmod(runtime.str().c_str(), 0700);
        const std::string env = "XDG_RUNTIME_DIR=" + runtime.str();
        // The socket name appears three times: here, in WAYLAND_DISPLAY below and in ready(). They
        // must stay the same.
        std::vector<std::string> argv{"weston", "--backend=headless-backend.so",
                                      "--socket=vantrel-test", "--idle-time=0"};
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> envs{env, "PATH=/usr/bin:/bin", "HOME=" + runtime.str()};
        std::vector<char*> envp;
        for (auto& e : envs)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The PID must be -1 after a failure, since ready() and the destructor test for a positive
        // one. Passing -1 to kill would signal every process this user may signal.
        if (posix_spawnp(&pid, "weston", &actions, nullptr, args.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (const char* r = getenv("XDG_RUNTIME_DIR"))
            savedRuntime = r;
        if (const char* w = getenv("WAYLAND_DISPLAY"))
            savedDisplay = w;
        // Set only after the old values are saved. Programs started from here on inherit both
        // variables and so find this compositor.
        setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
        setenv("WAYLAND_DISPLAY", "vantrel-test", 1);
    }
    ~HeadlessCompositor() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        const auto restore = [](const char* name, const std::string& value) {
            if (value.empty())
                unsetenv(name);
            else
                setenv(name, value.c_str(), 1);
        };
        restore("XDG_RUNTIME_DIR", savedRuntime);
        restore("WAYLAND_DISPLAY", savedDisplay);
    }
    // The socket file appears once weston listens. A failed spawn answers false at once instead of
    // waiting ten seconds.
    bool ready() const {
        return pid > 0 &&
               testsupport::waitUntil(
                   [&] { return std::filesystem::exists(runtime.path() / "vantrel-test"); },
                   std::chrono::seconds(10));
    }
};

} // namespace

TEST(WaylandSession, TheWindowRunsAsANativeClientAndTheCompositorCannotBeEnded) {
    if (const auto missing = testsupport::requirePrograms({"weston"}))
        GTEST_SKIP() << *missing;
    // A failed ASSERT returns from the test, and this object's destructor then still ends weston
    // and restores the environment.
    HeadlessCompositor compositor;
    ASSERT_TRUE(compositor.ready()) << "weston did not open its socket";

    // The compositor is found by its socket, whatever its name.
    const ProgramRun run = runVantrel({"--snapshot", "--interval", "0.1", "--json"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value snapshot = boost::json::parse(run.out);
    const auto* row = rowOf(snapshot, compositor.pid);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->at("canEnd").as_bool());

    // The window, through Qt's Wayland platform plugin and no X display. A headless
    // compositor has no seat, on which Qt 6.4's Wayland plugin crashes when a text field
    // asks for the input method: the test runs without one.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("QT_QPA_PLATFORM=") &&
            !entry.starts_with("QT_IM_MODULE="))
            env.emplace_back(*e);
    }
    env.push_back("QT_QPA_PLATFORM=wayland");
    env.push_back("QT_IM_MODULE=none");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // With no arguments after its name, the program takes the window branch in main.
    char* argv[] = {const_cast<char*>(VANTREL_PROGRAM), nullptr};
    pid_t window = -1;
    ASSERT_EQ(posix_spawn(&window, VANTREL_PROGRAM, nullptr, nullptr, argv, envp.data()), 0);
    // The maps file lists the libraries loaded in the process, read anew on each call. If the
    // process is gone the text is empty and the answer is false.
    const auto mapsHold = [&](const char* library) {
        std::ifstream maps("/proc/" + std::to_string(window) + "/maps");
        std::string text((std::istreambuf_iterator<char>(maps)), {});
        return text.find(library) != std::string::npos;
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return mapsHold("libQt6WaylandClient"); },
                                       std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int status = 0;
    // With WNOHANG, 0 means that the child is still running; a window that crashed during the two
    // seconds would return its PID instead.
    EXPECT_EQ(waitpid(window, &status, WNOHANG), 0) << "the window ended with status " << status;
    EXPECT_FALSE(mapsHold("libQt6XcbQpa"));
    ::kill(window, SIGTERM);
    waitpid(window, &status, 0);
}
