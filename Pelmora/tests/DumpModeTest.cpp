// SPDX-License-Identifier: GPL-3.0-or-later
// The dump mode, run as the real program against stream files in a private home.

#include "StoreWorld.h"

#include "Pelmora/PelmoraCLIAndAppEntry.h"
#include "notification-core/RecordJson.h"
#include "notification-core/SegmentWriter.h"
#include "notification-core/StreamLocation.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/RandomStreams.h"
#include "testsupport/TempDir.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <optional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;
using storeworld::fileContents;

namespace {

// Both identifiers recur in the streams built below: uuidA in the first half of a pair, in a lone
// delivery and in a usage record, uuidB in a named delivery and in a usage record. Hence the
// expected uuidMapCount of 2, and hence records that carry only an identifier can still get a
// bundle ID.
const std::string uuidA = "0F8E8C36-6B54-4C5B-9D3A-6F0A8E1B2C3D";
const std::string uuidB = "A1B2C3D4-1111-4222-8333-944455556666";

// The status folds two outcomes into one number: an exit code as it is, or 128 plus the signal
// number when a signal ended the program, so signal 11 reads as 139. 120 and 121 come from the
// forked child itself, when its redirection or its execve failed.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Where the program's standard output goes.
enum class Output { File, DevFull, Closed };

// The program runs in this locale: its own texts are the same in every locale, the C
// library's messages in it are what childMessage() gives.
constexpr const char* childLocale = "C.UTF-8";

// Starts the program with only HOME, PATH and LANG set: no DISPLAY, no Qt platform.
ProgramRun runPelmora(const std::string& home, std::vector<std::string> arguments,
                      Output output = Output::File) {
    testsupport::TempDir io("pelmora-io");
    const std::string outPath = io.str() + "/out", errPath = io.str() + "/err";
    const pid_t pid = fork();
    if (pid == 0) {
        // Opening /dev/full succeeds and only the writes fail, with ENOSPC, so the program meets
        // the error while it prints. For Output::Closed the ordinary file is opened as well; it
        // merely stays empty.
        const int out = output == Output::DevFull
                            ? open("/dev/full", O_WRONLY)
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves through _exit, not exit or return: it is a copy of the test process and
        // must neither go on running tests nor flush buffered output inherited from the parent a
        // second time.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(120);
        // This has to follow the dup2 calls, which would otherwise give descriptor 1 back to the
        // program. With it closed, a write to standard output fails with EBADF, the error
        // LostOutputIsAFailure expects.
        if (output == Output::Closed)
            close(1);
        arguments.insert(arguments.begin(), PELMORA_BINARY);
        // argv holds bare pointers into the strings of `arguments`. The program's path is
        // therefore inserted before the pointers are taken, and the vector must not change
        // afterwards, since an insertion moves the strings.
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string homeVar = "HOME=" + home;
        char path[] = "PATH=/usr/bin:/bin";
        std::string lang = std::string("LANG=") + childLocale;
        // LC_ALL overrides LANG and the single LC_ variables, so it is what settles the locale
        // that childMessage() relies on. These strings are named locals because envp only points
        // into them, and they must last until execve.
        std::string all = std::string("LC_ALL=") + childLocale;
        char* envp[] = {homeVar.data(), path, lang.data(), all.data(), nullptr};
        execve(PELMORA_BINARY, argv.data(), envp);
        // Reached only when execve failed, for it does not return on success. A test that gets
        // status 121 never ran the program.
        _exit(121);
    }
    ProgramRun run;
    int status = 0;
    // The output files are read only after the child has ended, so their contents are complete.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A file that was never created reads as empty text. That is the case for standard output with
    // Output::DevFull, where nothing opens outPath.
    run.out = fileContents(outPath).value_or("");
    run.err = fileContents(errPath).value_or("");
    return run;
}

// Where the program, with only HOME set, looks for the streams.
std::string homeStreamFolder(const std::string& home, const std::string& stream) {
    return pelmora::streamFolder(home + "/.local/share", stream);
}

// Strings take fields 1, 2 and so on, and the time takes the next one: with two strings it is
// field 3, with one string field 2. The field of the time thus depends on the number of strings.
RecordBody body(std::initializer_list<std::string> strings, double time) {
    RecordBody b;
    int field = 1;
    for (const auto& s : strings)
        b.text(field++, s);
    return b.number(field, time);
}

// A home with both streams: pairs, lone deliveries, usages, damaged and odd files.
void buildStreams(const std::string& home) {
    const platform::LinuxFileAccess files;
    const std::string delivery = homeStreamFolder(home, "Notification.Delivery");
    const std::string usage = homeStreamFolder(home, "Notification.Usage");
    // An ASSERT_ macro returns from the function it stands in, so this helper has to return void.
    // A failure here ends only the helper; the calling test goes on and fails later on its own
    // checks.
    ASSERT_EQ(files.createFolders(delivery), 0);
    ASSERT_EQ(files.createFolders(usage), 0);
    SegmentWriter first;
    // Six records give five events, because the first two form a pair: the first brings uuidA and
    // the agent, the second the bundle ID and the time. The times come in different units: 1.7e12
    // + 500 is in milliseconds, that is 1,700,000,000.5 s, and 7e8 counts from 2001. The last
    // record has an identifier and an agent but no bundle ID, so its name must come from the
    // pair's mapping.
    first.append(body({uuidA, "usernotificationsd"}, 1'700'000'000.999))
        .append(body({"com.apple.MobileSMS"}, 1'700'000'001.25))
        .append(body({uuidB, "com.tencent.xinWeChat"}, 1.7e12 + 500))
        .append(body({"微信 \"引号\" \\ \x01"}, 7e8), SegmentWriter::Framing::BodyOnly)
        .append(RecordBody().text(1, "\xFF bad").text(2, "com.kept").number(3, 1'699'999'000.5))
        .append(body({uuidA, "BTMNotificationAgent"}, 1'699'000'000));
    ASSERT_EQ(first.write(files, delivery + "/000001"), 0);
    std::string damaged = SegmentWriter().append(body({"com.damaged"}, 1.69e9)).contents();
    // One byte is overwritten inside an otherwise well-formed segment, and bytes that form no
    // record follow it. The file must add nothing to the count of 7, and must not make the dump
    // fail either.
    damaged[45] = char(0xFF);
    damaged += std::string(300, 'z');
    ASSERT_EQ(files.writeFileAtomically(delivery + "/000002", damaged), 0);
    // This file and the tombstone hold the complete, readable first segment, so their names alone
    // mark them as something other than stream files.
    ASSERT_EQ(files.writeFileAtomically(delivery + "/.000003.partial", first.contents()), 0);
    ASSERT_EQ(files.writeFileAtomically(delivery + "/tombstone", first.contents()), 0);
    // The first usage record names com.clicker but also carries uuidB, which the delivery stream
    // ties to another application. The second has nothing but uuidA.
    SegmentWriter clicks;
    clicks
        .append(
            RecordBody().text(1, "com.clicker").text(2, uuidB).varint(3, 4).number(4, 1.7e9 + 9))
        .append(body({uuidA}, 1.7e9 + 10));
    ASSERT_EQ(clicks.write(files, usage + "/000001"), 0);
}

} // namespace

TEST(DumpMode, PrintsWhatTheReaderReturns) {
    testsupport::TempDir home("pelmora-home");
    buildStreams(home.str());
    const ProgramRun run = runPelmora(home.str(), {"--dump-json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(run.out.ends_with("}\n"));
    const auto dump = boost::json::parse(run.out).as_object();

    // The same files read here by the reader give the same values.
    const platform::LinuxFileAccess files;
    const platform::SystemClock clock;
    const auto expected = BiomeReader::fetchAllEvents({files, clock, home.str() + "/.local/share"});
    ASSERT_TRUE(expected.ok());
    const auto& events = expected.value().events;
    EXPECT_EQ(dump.at("count"), events.size());
    EXPECT_EQ(dump.at("uuidMapCount"), expected.value().uuidToBundleID.size());
    const auto& records = dump.at("records").as_array();
    ASSERT_EQ(records.size(), events.size());
    // firstSeenAt is taken when the streams are read, and the program and this test read them at
    // different moments. It is therefore only checked to be a valid date, then removed from both
    // sides before the comparison.
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto want = toJson(events[i], DatePrecision::WholeSeconds).as_object();
        auto got = records[i].as_object();
        EXPECT_TRUE(parseIso8601(std::string(got.at("firstSeenAt").as_string())).has_value());
        want.erase("firstSeenAt");
        got.erase("firstSeenAt");
        EXPECT_EQ(got, want) << i;
    }

    // Spot checks against the rules themselves.
    // Five from the first delivery file (the last one given up, then named through the
    // map), none from the damaged one, two from the usage stream.
    ASSERT_EQ(events.size(), 7u);
    // 7e8 seconds after 2001-01-01 is 700,000,000 + 978,307,200 = 1,678,307,200 in Unix time,
    // which is this date. It is the oldest event, so it comes first.
    EXPECT_EQ(records[0].at("deliveredAt"), "2023-03-08T20:26:40Z");
    EXPECT_EQ(records[0].at("bundleID"), boost::json::value("微信 \"引号\" \\ \x01"));
    // The identifier combines the first record's UUID with the second record's time in whole
    // seconds: 1,700,000,001.25 becomes 1700000001.
    EXPECT_EQ(records[4].at("id"), boost::json::value("d|" + uuidA + "|1700000001"));
    EXPECT_EQ(records[4].at("deliveredAt"), "2023-11-14T22:13:21Z"); // .25 cut off
    EXPECT_EQ(records[4].at("agent"), "usernotificationsd");
    EXPECT_EQ(records[5].at("kind"), boost::json::parse(R"({"interacted":{"actionCode":4}})"));
    // The mapping of uuidB learned from the delivery stream wins over the com.clicker written in
    // the usage record itself.
    EXPECT_EQ(records[5].at("bundleID"), "com.tencent.xinWeChat");
    EXPECT_EQ(records[5].at("appName"), "");
    // This is the lone uuidA record of 1,699,000,000, second in time. Its bundle ID comes from the
    // pair, which was delivered later but tied uuidA to this application.
    EXPECT_EQ(records[1].at("rowID"), -1);
    EXPECT_EQ(records[1].at("bundleID"), "com.apple.MobileSMS");
    EXPECT_EQ(dump.at("uuidMapCount"), 2);
    // Indented with sorted keys, as the general writer does.
    EXPECT_TRUE(
        run.out.starts_with("{\n  \"count\": 7,\n  \"records\": [\n    {\n      \"agent\": "));
    EXPECT_NE(run.out.find("\"kind\": {\n        \"delivered\": {}\n      },\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("\"bundleID\": \"微信 \\\"引号\\\" \\\\ \\u0001\","), std::string::npos);
}

namespace {

// The dump as it was first written: the whole read, then its whole text at once.
std::string wholeDumpText(const StreamEvents& streams) {
    std::string out =
        "{\n  \"count\": " + std::to_string(streams.events.size()) + ",\n  \"records\": ";
    if (streams.events.empty()) {
        out += "[]";
    } else {
        out += '[';
        for (std::size_t i = 0; i < streams.events.size(); ++i) {
            // The separator goes before a record, so no comma is left after the last one. The four
            // spaces match the depth of 2 passed below, at two spaces a level.
            out += i == 0 ? "\n    " : ",\n    ";
            recordjson::appendRecord(out, streams.events[i], DatePrecision::WholeSeconds,
                                     platform::json::Style::Indented, 2);
        }
        out += "\n  ]";
    }
    return out + ",\n  \"uuidMapCount\": " + std::to_string(streams.uuidToBundleID.size()) +
           "\n}\n";
}

// Rewinding flushes what was written and moves back to the start; C also requires a repositioning
// between writing and reading on the same stream. The loop ends when fread returns 0.
std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[65536];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, n);
    return text;
}

} // namespace

// Written as it is made, the dump is byte for byte the text of the whole read, on random
// streams full of the cases that decide pairing, naming and ordering, and on none.
TEST(DumpMode, WrittenAsItGoesTheDumpIsTheWholeReadsText) {
    // The seed alone decides the streams, so a failure can be repeated from the seed in its
    // message.
    for (std::uint64_t seed = 0; seed <= 60; ++seed) {
        testsupport::TempDir data("pelmora-data");
        RandomStreams streams(seed);
        // This cycles through 0, 3 and 6: seed 3 gives 0, seed 4 gives 3, seed 5 gives 6.
        streams.freshUUIDs = seed % 3 * 3;
        for (const char* stream : {"Notification.Delivery", "Notification.Usage"}) {
            // The write calls below take paths relative to the data folder, so substr cuts off
            // that folder's name and the slash after it.
            const std::string folder = streamFolder(data.str(), stream);
            std::filesystem::create_directories(folder);
            // Seed 0: folders without files, an empty dump.
            for (int file = seed == 0 ? 0 : int(1 + streams.rng() % 4); file > 0; --file)
                data.write(folder.substr(data.str().size() + 1) + "/" +
                               std::to_string(streams.rng() % 100),
                           streams.segment(std::string(stream) == "Notification.Usage"));
        }
        // Without a single stream file the program reports that the streams were not found and
        // exits with 1. The zero-byte file gets seed 0 past that, so that a successful dump
        // without records is compared too.
        if (seed == 0)
            data.write(
                streamFolder(data.str(), "Notification.Usage").substr(data.str().size() + 1) +
                    "/empty",
                "");
        const platform::LinuxFileAccess files;
        // The time stands still, so both reads stamp the same firstSeenAt on their events. With
        // the system clock the two texts could differ in that field alone.
        testsupport::ManualTime clock(
            std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        const BiomeReader::Environment environment{files, clock, data.str()};
        const auto whole = BiomeReader::fetchAllEvents(environment);
        ASSERT_TRUE(whole.ok()) << seed;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        // runDump is called in this process, with the same environment as the whole read; standard
        // output and the program's argument handling play no part here.
        EXPECT_EQ(PelmoraCLIAndAppEntry::runDump(environment, out, err), 0);
        EXPECT_EQ(readAll(out), wholeDumpText(whole.value())) << "seed " << seed;
        EXPECT_EQ(readAll(err), "");
        std::fclose(out);
        std::fclose(err);
    }
}

TEST(DumpMode, AHomeWhoseNameIsNotUtf8) {
    testsupport::TempDir parent("pelmora-home");
    // 0xFF never occurs in UTF-8, and 0xC3 needs a continuation byte where "(" follows. The path
    // must reach the stream files as plain bytes, without a conversion that would replace these.
    const std::string home = parent.str() + "/h\xFF\xC3(me";
    buildStreams(home);
    const ProgramRun run = runPelmora(home, {"--dump-json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(boost::json::parse(run.out).at("count"), 7);
}

// The C library's message for `code` in the program's locale (not the test's).
std::string childMessage(int code) {
    const locale_t locale = newlocale(LC_ALL_MASK, childLocale, locale_t(0));
    // The text is copied into a string before the locale is freed, because strerror_l's result may
    // belong to that locale.
    std::string message = strerror_l(code, locale);
    freelocale(locale);
    return message;
}

// A stream file that links to a file the user may not want shown (/etc/shadow, run as
// root) is not followed; the dump says which link it skipped, and still succeeds.
TEST(DumpMode, ALinkInAStreamFolderIsSkippedAndNamed) {
    testsupport::TempDir home("pelmora-home");
    buildStreams(home.str());
    const std::string link = homeStreamFolder(home.str(), "Notification.Delivery") + "/000000";
    ASSERT_EQ(symlink("/etc/shadow", link.c_str()), 0);
    const ProgramRun run = runPelmora(home.str(), {"--dump-json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(boost::json::parse(run.out).at("count"), 7);
    // Standard error is compared as a whole: the skipped link is named once, and nothing else is
    // reported.
    EXPECT_EQ(run.err, "已跳过符号链接：" + link + "\n");
    // The password file usually begins with the root entry, so this text in the dump would mean
    // that the link had been followed.
    EXPECT_EQ(run.out.find("root:"), std::string::npos);
}

TEST(DumpMode, LostOutputIsAFailure) {
    struct Case {
        const char* name;
        Output output;
        std::string err;
    };
    // The streams are readable in both cases, so the failure can only come from writing. The
    // expected text ends in the C library's message for the error of that write.
    const Case cases[] = {
        {"a full disk", Output::DevFull, "导出失败：" + childMessage(ENOSPC) + "\n"},
        {"a closed standard output", Output::Closed, "导出失败：" + childMessage(EBADF) + "\n"},
    };
    testsupport::TempDir home("pelmora-home");
    buildStreams(home.str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runPelmora(home.str(), {"--dump-json"}, c.output);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(DumpMode, EmptyMissingAndDeniedStreams) {
    struct Case {
        const char* name;
        std::vector<std::string> folders; // created under the home
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        // Folders without any stream file hold no data: the probe says "not found".
        {"empty streams",
         {".local/share/Pelmora/streams/Notification.Delivery/local",
          ".local/share/Pelmora/streams/Notification.Usage/local"},
         1,
         "",
         "导出失败：找不到通知事件流。\n"},
        {"no streams at all", {}, 1, "", "导出失败：找不到通知事件流。\n"},
        {"only the archive's folder",
         {".local/share/Pelmora"},
         1,
         "",
         "导出失败：找不到通知事件流。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps the folders of one case from deciding the result of the
        // next.
        testsupport::TempDir home("pelmora-home");
        for (const auto& f : c.folders)
            home.make(f);
        const ProgramRun run = runPelmora(home.str(), {"--dump-json"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(DumpMode, StreamsWithOnlyUnusableRecordsGiveAnEmptyDump) {
    testsupport::TempDir home("pelmora-home");
    // A stream file exists, so the probe passes even though its 100 bytes hold no record. That
    // makes this an empty dump with status 0, where folders without files end in status 1.
    home.write(".local/share/Pelmora/streams/Notification.Delivery/local/1", std::string(100, 'z'));
    home.make(".local/share/Pelmora/streams/Notification.Usage/local");
    const ProgramRun run = runPelmora(home.str(), {"--ui-smoke-test", "--dump-json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "{\n  \"count\": 0,\n  \"records\": [],\n  \"uuidMapCount\": 0\n}\n");
    EXPECT_EQ(run.err, "");
}

TEST(DumpMode, ArgumentsThatChooseTheMode) {
    using Mode = PelmoraCLIAndAppEntry::Invocation::Mode;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<PelmoraCLIAndAppEntry::Invocation> expected; // none: refused
    };
    // The flag beside the mode is true just in the cases that pass --ui-smoke-test, even when the
    // dump wins. "xcb" is accepted because it is the value of -platform, whereas the bare word "x"
    // is refused.
    const Case cases[] = {
        {"none", {}, {{Mode::window, false}}},
        {"smoke test among Qt's arguments",
         {"-platform", "xcb", "--ui-smoke-test", "-style=Fusion", "--reverse"},
         {{Mode::window, true}}},
        {"dump wins over the window", {"--ui-smoke-test", "--dump-json"}, {{Mode::dump, true}}},
        {"help wins over the dump", {"--dump-json", "-h"}, {{Mode::help, false}}},
        {"version", {"--version"}, {{Mode::version, false}}},
        {"a word", {"x", "--dump-json"}, std::nullopt},
        {"an option with a value it does not take", {"--dump-json=1"}, std::nullopt},
        {"another case", {"--DUMP-JSON"}, std::nullopt},
        {"an unknown option", {"--quiet", "on"}, std::nullopt},
        {"a Qt option without its value", {"-platform"}, std::nullopt},
        {"the settings command not first", {"--json", "--system-notifications"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = PelmoraCLIAndAppEntry::parseArguments(c.arguments);
        EXPECT_EQ(parsed.ok(), c.expected.has_value()) << c.name;
        // The values are compared only when both sides have one. If just one has, the check above
        // has already failed, and dereferencing the other would be undefined.
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected) << c.name;
        }
    }
}

// Streams an earlier version left under ~/Library are moved over before they are read.
TEST(DumpMode, StreamsOfAnEarlierVersionAreMovedThenRead) {
    testsupport::TempDir home("pelmora-home");
    const std::string earlier = pelmora::earlierStreamFolder(home.str(), "Notification.Delivery");
    // The file is written only at the earlier place; the new stream folder is not created here, so
    // the program has to create it during the move.
    home.write(earlier.substr(home.str().size() + 1) + "/1",
               SegmentWriter().append(body({"com.earlier"}, 1.7e9)).contents());
    const ProgramRun run = runPelmora(home.str(), {"--dump-json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto dump = boost::json::parse(run.out).as_object();
    EXPECT_EQ(dump.at("count").as_int64(), 1);
    EXPECT_EQ(dump.at("records").as_array().at(0).as_object().at("bundleID").as_string(),
              "com.earlier");
    EXPECT_TRUE(
        std::filesystem::exists(homeStreamFolder(home.str(), "Notification.Delivery") + "/1"));
    // The streams are moved, not copied, and the folders left empty go too, up to Library itself.
    EXPECT_FALSE(std::filesystem::exists(home.str() + "/Library"));
}
