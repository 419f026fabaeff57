// SPDX-License-Identifier: GPL-3.0-or-later
// The archive file: its format, loading (with damaged files kept), saving and merging.

#include "notification-core/HistoryStore.h"
#include "notification-core/RecordJson.h"
#include "platform/JsonWriter.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxFileAccess.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"
#include "testsupport/fakes/FakeFiles.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono;

namespace {

// The real file system and clock, as the program passes them.
const platform::LinuxFileAccess systemFiles;
const platform::SystemClock systemClock;

// For example, 1'700'000'000'123 is 2023-11-14T22:13:20.123Z; negative values lie before 1970.
Timestamp at(std::int64_t unixMillis) {
    return Timestamp(milliseconds(unixMillis));
}

// The id decides the kind: the prefix "u|" makes an interaction with code 3, any other id a
// delivery. The agent holds quotes and a tab and the name is not ASCII, so text made from these
// records has to go through escaping and UTF-8. The default firstSeenMillis is 100 seconds after
// 1'700'000'000'000.
NotificationRecord record(const std::string& id, std::int64_t deliveredMillis,
                          std::int64_t firstSeenMillis = 1'700'000'100'000) {
    return NotificationRecord(id, 1, "com.apple.Mail", "邮件", "", "agent \"quoted\"\t",
                              id.starts_with("u|") ? NotificationRecord::Kind::interacted(3)
                                                   : NotificationRecord::Kind::delivered(),
                              at(deliveredMillis), at(firstSeenMillis));
}

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string
// rather than an error, so compare the result with known content.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// directory_iterator promises no order, hence the sort. Names starting with a dot are listed too,
// which lets the tests notice leftover temporaries; folders are not entered, and a folder that
// doesn't exist throws.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Values chosen to show up in the text: a negative lastRowID, map keys given as B before A, one
// time with milliseconds (.123) and one on a whole second.
HistoryFile sampleArchive() {
    HistoryFile f;
    f.version = 2;
    f.lastRowID = -7;
    f.records = {record("u|x|1700000000|3|0", 1'700'000'000'123),
                 record("d|y|1699999999", 1'699'999'999'000)};
    f.uuidToBundleID = {{"B", "com.b"}, {"A", "com.a"}};
    return f;
}

} // namespace

// The comparison with the general writer covers the whole text. The literal fragments after it
// also pin key order, escaping and date form, which would go unnoticed if both writers changed in
// the same way.
TEST(HistoryStore, FormatIsCompactSortedWithMilliseconds) {
    const HistoryFile f = sampleArchive();
    const std::string text = HistoryStore::encode(f);
    // The same text as the general JSON writer gives for the same tree.
    boost::json::array records;
    for (const auto& r : f.records)
        records.push_back(toJson(r, DatePrecision::Milliseconds));
    boost::json::object map;
    for (const auto& [k, v] : f.uuidToBundleID)
        map[k] = v;
    // Boost.JSON turns a list of pairs that each start with a string into an object. The keys
    // stand here in another order than in the file, where lastRowID comes first and version last.
    const boost::json::value tree = {{"version", f.version},
                                     {"lastRowID", f.lastRowID},
                                     {"records", records},
                                     {"uuidToBundleID", map}};
    EXPECT_EQ(text, platform::json::write(tree));
    // In a raw string the backslashes belong to the file: the agent's quotes and its tab must be
    // written as two-character escapes.
    EXPECT_TRUE(text.starts_with(R"({"lastRowID":-7,"records":[{"agent":"agent \"quoted\"\t",)"));
    EXPECT_NE(text.find(R"("deliveredAt":"2023-11-14T22:13:20.123Z")"), std::string::npos);
    EXPECT_TRUE(text.ends_with(R"("uuidToBundleID":{"A":"com.a","B":"com.b"},"version":2})"));

    // Decoding must give back an equal archive, including the .123 of the first record, which a
    // format with whole seconds would lose.
    auto back = HistoryStore::decode(text);
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ(back.value(), f);
}

TEST(HistoryStore, RecordTextMatchesTheGeneralWriterInBothStyles) {
    for (auto style : {platform::json::Style::Compact, platform::json::Style::Indented}) {
        // The first id holds a control character, which JSON must escape. The times are 5 ms and
        // -1500 ms, neither on a whole second and one before 1970, so both writers have to drop
        // the fraction in the same direction.
        for (const auto& r : {record("u|\x01|1", 5), record("d|y|1", -1500)}) {
            std::string fast;
            recordjson::appendRecord(fast, r, DatePrecision::WholeSeconds, style, 0);
            EXPECT_EQ(fast, platform::json::write(toJson(r, DatePrecision::WholeSeconds), style));
        }
    }
    // Bytes that are not UTF-8 would make the file unreadable: each maximal invalid
    // subsequence becomes one U+FFFD (a stray byte, a lead before ASCII, a cut-off
    // three-byte character).
    std::string out;
    // \xFF can start no character, \xC3 needs a continuation byte but meets "(", and \xE9\x80 is
    // two bytes of three at the end of the text. That makes three replacements, the last standing
    // for two bytes, while "(" and "b" survive.
    recordjson::appendString(out, "a\xFF\xC3(b\xE9\x80");
    EXPECT_EQ(out, "\"a\uFFFD\uFFFD(b\uFFFD\"");
    // appendString adds to what is there, so the earlier result has to go first.
    out.clear();
    // The literal is split because a hex escape takes as many hex digits as follow: "\x82b" would
    // be read as one number. Here the three-byte character is cut off by a letter instead of by
    // the end of the text.
    recordjson::appendString(out, "a\xE2\x82"
                                  "b");
    EXPECT_EQ(out, "\"a\uFFFD"
                   "b\"");
}

TEST(HistoryStore, DecodingDefaultsAndFailures) {
    // An empty object is a valid archive: absent keys get defaults. An absent version reads as 1,
    // although a HistoryFile made in memory starts at 2, so the decoder can't simply leave the
    // struct's own default in place.
    auto empty = HistoryStore::decode("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value().version, 1);
    EXPECT_EQ(empty.value().lastRowID, 0);
    EXPECT_TRUE(empty.value().records.empty());
    EXPECT_TRUE(empty.value().uuidToBundleID.empty());
    EXPECT_EQ(HistoryFile().version, 2);

    std::string text = HistoryStore::encode(sampleArchive());
    // Changes the first match in a fresh copy of the text. If `from` doesn't occur, find gives
    // npos and std::string::replace throws, so a change of format can't quietly turn these cases
    // into tests of the unchanged archive.
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = text;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // A date without a fraction is accepted and means .000, so the value falls from ...000'123 to
    // ...000'000.
    auto whole = HistoryStore::decode(replace("2023-11-14T22:13:20.123Z", "2023-11-14T22:13:20Z"));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value().records[0].deliveredAt, at(1'700'000'000'000));

    // One bad date fails the whole decode instead of dropping its record, and the error quotes the
    // text it could not read.
    auto bad = HistoryStore::decode(replace("2023-11-14T22:13:20.123Z", "yesterday"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().description, "bad ISO8601 date: yesterday");
    // In order: an array at the top, records that are an object, a fractional version, a row id
    // given as a string, an archive cut in half, no text at all, and a map value that is a number.
    // None may fall back to a default: defaults are for absent keys, not for wrong types.
    for (const std::string& broken :
         {std::string("[]"), std::string("{\"records\":{}}"), std::string("{\"version\":1.5}"),
          replace("\"rowID\":1", "\"rowID\":\"1\""), text.substr(0, text.size() / 2),
          std::string(""), std::string("{\"uuidToBundleID\":{\"a\":1}}")}) {
        // Some of these inputs are nearly whole archives, so the trace shows just their first 60
        // characters.
        SCOPED_TRACE(broken.substr(0, 60));
        EXPECT_FALSE(HistoryStore::decode(broken).ok());
    }
}

TEST(HistoryStore, SaveCreatesTheFolderAndLoadReadsItBack) {
    testsupport::TempDir dir;
    const std::string path = dir.str() + "/data/Pelmora/history.json";
    // Neither data nor data/Pelmora exists yet, so save has to make both levels. It returns an
    // optional error, and nullopt means success.
    ASSERT_EQ(HistoryStore::save(sampleArchive(), path, systemFiles), std::nullopt);
    // The exact listing also proves that no temporary file stays behind after a successful save.
    EXPECT_EQ(namesIn(dir.path() / "data/Pelmora"), std::vector<std::string>{"history.json"});
    // The folders it made are the user's alone.
    for (const char* folder : {"data", "data/Pelmora"})
        EXPECT_EQ(std::filesystem::status(dir.path() / folder).permissions(),
                  std::filesystem::perms::owner_all)
            << folder;
    // A file where the folder should be is not replaced.
    dir.write("plain", "x");
    // "plain" is a regular file used as a folder in this path, which the system reports as
    // ENOTDIR. The code comes back to the caller unchanged.
    EXPECT_EQ(HistoryStore::save(sampleArchive(), dir.str() + "/plain/history.json", systemFiles),
              SaveError{ENOTDIR});
    EXPECT_EQ(readAll(dir.path() / "plain"), "x");
    LoadReport report;
    EXPECT_EQ(HistoryStore::load(path, systemFiles, systemClock, &report), sampleArchive());
    EXPECT_EQ(report.outcome, LoadReport::Outcome::Loaded);

    // The default location follows the data folder of the private home.
    const std::string data = platform::applicationDataFolder();
    EXPECT_TRUE(
        HistoryStore::historyFilePath(data).ends_with("/.local/share/Pelmora/history.json"));
    EXPECT_EQ(HistoryStore::storeFolder(data) + "/history.json",
              HistoryStore::historyFilePath(data));

    // A path with no file is the normal first run: the caller gets a default archive, and the
    // outcome tells it apart from a file that was there but could not be used.
    const auto missing =
        HistoryStore::load(dir.str() + "/none.json", systemFiles, systemClock, &report);
    EXPECT_EQ(missing, HistoryFile());
    EXPECT_EQ(report.outcome, LoadReport::Outcome::Missing);
}

// The save must fail without harming what is there: the old archive keeps its bytes and no partial
// file is left beside it.
TEST(HistoryStore, FailedSaveLeavesThePreviousFile) {
    testsupport::TempDir dir;
    const std::string path = dir.str() + "/history.json";
    ASSERT_EQ(HistoryStore::save(sampleArchive(), path, systemFiles), std::nullopt);
    const std::string before = readAll(path);
    // With 0755 other users may enter and list the folder but not create a file in it, which is
    // where the child's save gets its EACCES.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Root passes permission checks, so the save has to run as an ordinary user. The child reports
    // through its exit status, 0 for the expected error, since a failed EXPECT there would not be
    // counted in this process.
    const auto child = testsupport::runUnprivileged([&] {
        const auto error = HistoryStore::save(HistoryFile(), path, systemFiles);
        return error && error->code == EACCES ? 0 : 1;
    });
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"history.json"});
}

TEST(HistoryStore, DamagedFilesAreSetAsideFiveKept) {
    testsupport::TempDir dir;
    const std::string path = dir.str() + "/history.json";
    const platform::LinuxFileAccess files;
    testsupport::ManualTime clock; // 2023-11-14T22:13:20Z
    std::vector<std::string> copies;
    for (int i = 0; i < 7; ++i) {
        // A record with nothing but an id can't be decoded, so the load finds the file damaged.
        // The number differs per round, which shows that a set-aside copy holds its own bytes and
        // not those of another round.
        dir.write("history.json", "{\"records\":[{\"id\":" + std::to_string(i) + "}]}");
        LoadReport report;
        EXPECT_EQ(HistoryStore::load(path, files, clock, &report), HistoryFile());
        EXPECT_EQ(report.outcome, LoadReport::Outcome::SetAside);
        EXPECT_EQ(readAll(report.setAsidePath),
                  "{\"records\":[{\"id\":" + std::to_string(i) + "}]}");
        copies.push_back(std::filesystem::path(report.setAsidePath).filename().string());
        // Without the step after round 2, rounds 2 and 3 fall in the same second and ask for the
        // same name.
        if (i != 2) // two damaged files within one second keep both
            clock.advance(seconds(61));
    }
    EXPECT_EQ(copies[0], "history.json.damaged-20231114T221320Z");
    // Rounds 0, 1 and 2 load at 22:13:20, 22:14:21 and 22:15:22. Round 3 loads at 22:15:22 again,
    // finds the name taken and gets "-2" at its end.
    EXPECT_EQ(copies[3], "history.json.damaged-20231114T221522Z-2");
    // The five newest remain; nothing else changed in the folder.
    std::vector<std::string> expected(copies.begin() + 2, copies.end());
    std::sort(expected.begin(), expected.end());
    // The listing holds no history.json, because setting aside renames the file rather than
    // copying it. Seven copies were made and the first two are gone.
    EXPECT_EQ(namesIn(dir.path()), expected);

    // A path that cannot be read as a file is set aside too.
    dir.make("history.json/inside");
    LoadReport report;
    HistoryStore::load(path, files, clock, &report);
    EXPECT_EQ(report.outcome, LoadReport::Outcome::SetAside);
    // The directory is renamed whole, with its contents.
    EXPECT_TRUE(std::filesystem::is_directory(report.setAsidePath + "/inside"));
    EXPECT_FALSE(std::filesystem::exists(path));

    // So is a file over the ceiling, without reading it (a sparse file costs no disk).
    dir.write("history.json", "");
    // One byte over the limit is the smallest size that must be refused.
    std::filesystem::resize_file(path, HistoryStore::maxArchiveBytes + 1);
    HistoryStore::load(path, files, clock, &report);
    EXPECT_EQ(report.outcome, LoadReport::Outcome::SetAside);
    // The size is unchanged, so the file was moved and not cut down to the limit.
    EXPECT_EQ(std::filesystem::file_size(report.setAsidePath), HistoryStore::maxArchiveBytes + 1);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HistoryStore, AReadThatFailsForAPassingReasonLeavesTheFileInPlace) {
    // Such an error says nothing about the file: moving it aside would make the next run
    // start empty, with the user's history only in a copy that rotation later deletes.
    for (const int error : {EACCES, EPERM, EIO, EMFILE, ENFILE, ENOMEM}) {
        SCOPED_TRACE(std::strerror(error));
        testworld::FakeFiles files;
        // The content is valid JSON, so nothing but the injected error can keep this file from
        // loading.
        files.put("/d/history.json", "{}");
        // Reading this path now fails with the given errno, which allows errors such as EIO or
        // ENFILE that are hard to bring about on a real disk.
        files.failures["/d/history.json"] = error;
        testsupport::ManualTime clock;
        LoadReport report;
        EXPECT_EQ(HistoryStore::load("/d/history.json", files, clock, &report), HistoryFile());
        EXPECT_EQ(report.outcome, LoadReport::Outcome::Unreadable); // not renamed (Stuck)
        // The errno is passed on, so the caller can tell what kept it from reading.
        EXPECT_EQ(report.readError, error);
    }

    // And for real: a file its reader may not open.
    testsupport::TempDir dir;
    const std::string path = dir.str() + "/history.json";
    ASSERT_EQ(HistoryStore::save(sampleArchive(), path, systemFiles), std::nullopt);
    const std::string before = readAll(path);
    // Others may write to this folder, so the child could rename the archive. That the file stays
    // is then the load's decision and not a lack of permission.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // With mode 0 an ordinary user gets EACCES on opening the file.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const auto child = testsupport::runUnprivileged([&] {
        LoadReport report;
        const auto file = HistoryStore::load(path, systemFiles, systemClock, &report);
        // All three conditions are folded into the exit status, because the report lives in the
        // child and is lost when it ends.
        return report.outcome == LoadReport::Outcome::Unreadable && report.readError == EACCES &&
                       file == HistoryFile()
                   ? 0
                   : 1;
    });
    EXPECT_EQ(child.exitStatus, 0);
    // An owner other than root could not read the file back while its mode is 0.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"history.json"});
}

TEST(HistoryStore, ALinkIsNeverFollowedButSetAsideItself) {
    testsupport::TempDir dir;
    const std::string elsewhere = dir.str() + "/elsewhere.json";
    ASSERT_EQ(HistoryStore::save(sampleArchive(), elsewhere, systemFiles), std::nullopt);
    const std::string before = readAll(elsewhere);
    // The target is a valid archive, so a load that followed the link would report Loaded and
    // return its records.
    std::filesystem::create_symlink(elsewhere, dir.path() / "history.json");
    LoadReport report;
    EXPECT_EQ(HistoryStore::load(dir.str() + "/history.json", systemFiles, systemClock, &report),
              HistoryFile());
    EXPECT_EQ(report.outcome, LoadReport::Outcome::SetAside);
    // ELOOP is what Linux gives when a link is opened with O_NOFOLLOW. Unlike the passing errors
    // above, it says something lasting about the path, so the entry is moved out of the way.
    EXPECT_EQ(report.readError, ELOOP);
    // The link itself was renamed: the copy is still a link, and the file it points to keeps its
    // name and bytes.
    EXPECT_TRUE(std::filesystem::is_symlink(report.setAsidePath));
    EXPECT_EQ(readAll(elsewhere), before);
    // The next save writes a file of its own, not through the link.
    ASSERT_EQ(HistoryStore::save(HistoryFile(), dir.str() + "/history.json", systemFiles),
              std::nullopt);
    EXPECT_EQ(readAll(elsewhere), before);
}

// In this mode a load only reads. The damaged file keeps its name and the outcome is Damaged, not
// SetAside. The other file has a name that an ordinary load would delete as the leftover of an
// interrupted save, and it must stay too.
TEST(HistoryStore, LeavingAsItIsTouchesNothing) {
    testsupport::TempDir dir;
    dir.write("history.json", "damaged");
    dir.write(".history.json.a8Xk2Z", "partial");
    testsupport::ManualTime clock;
    const platform::LinuxFileAccess files;
    LoadReport report;
    EXPECT_EQ(HistoryStore::load(dir.str() + "/history.json", files, clock, &report,
                                 LoadMode::LeaveAsItIs),
              HistoryFile());
    EXPECT_EQ(report.outcome, LoadReport::Outcome::Damaged);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{".history.json.a8Xk2Z", "history.json"}));
    EXPECT_EQ(readAll(dir.path() / "history.json"), "damaged");
}

// Each case fills a folder, loads a damaged history.json once and compares the complete listing.
// Five copies may remain, the new one among them, whatever its date says.
TEST(HistoryStore, SettingAsideKeepsTheNewCopyAndTouchesOnlyItsOwnNames) {
    const std::string d = "history.json.damaged-";
    const std::string made = d + "20231114T221320Z"; // the copy the load makes
    struct Case {
        const char* name;
        std::vector<std::string> before; // besides the damaged history.json
        std::vector<std::string> after;
    };
    // Case one: the new copy has the oldest date of six yet stays, and the oldest 2099 copy goes.
    // Case two: seven copies lose two, and "-10" counts as newer than "-2", so the numbers are
    // compared as numbers and not as text. Case three: five names are real copies, so with the new
    // one the oldest goes, while names with an extra ending, a leading zero, an empty number or a
    // seven-digit date are neither counted nor deleted. Case four: the number starts at 2.
    const Case cases[] = {
        {"five copies from a clock that ran ahead",
         {d + "20990101T000000Z", d + "20990101T000000Z-2", d + "20990102T000000Z",
          d + "20990103T000000Z", d + "20990104T000000Z"},
         {d + "20990101T000000Z-2", d + "20990102T000000Z", d + "20990103T000000Z",
          d + "20990104T000000Z", made}},
        {"six earlier copies: the new one and the four newest stay",
         {d + "20231101T000000Z", d + "20231102T000000Z", d + "20231102T000000Z-2",
          d + "20231102T000000Z-10", d + "20231103T000000Z", d + "20991231T235959Z"},
         {d + "20231102T000000Z-10", d + "20231102T000000Z-2", d + "20231103T000000Z",
          d + "20991231T235959Z", made}},
        {"look-alike names are not copies",
         {d + "notes.txt", d + "20231101T000000Z.txt", d + "20231101T000000Z-02",
          d + "20231101T000000Z-", d + "2023110T000000Z", d + "20231101T000000Z",
          d + "20231102T000000Z", d + "20231103T000000Z", d + "20231104T000000Z",
          d + "20231105T000000Z"},
         {d + "20231101T000000Z-", d + "20231101T000000Z-02", d + "20231101T000000Z.txt",
          d + "20231102T000000Z", d + "20231103T000000Z", d + "20231104T000000Z",
          d + "20231105T000000Z", d + "2023110T000000Z", d + "notes.txt", made}},
        {"a copy of this very second gets a number", {made}, {made, made + "-2"}},
    };
    const platform::LinuxFileAccess files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        for (const auto& name : c.before)
            dir.write(name, "earlier");
        dir.write("history.json", "damaged");
        testsupport::ManualTime clock; // 2023-11-14T22:13:20Z
        LoadReport report;
        HistoryStore::load(dir.str() + "/history.json", files, clock, &report);
        ASSERT_EQ(report.outcome, LoadReport::Outcome::SetAside);
        // The earlier files hold "earlier", so this also proves that the reported path is the new
        // copy and not one that had the name before.
        EXPECT_EQ(readAll(report.setAsidePath), "damaged");
        // The table lists names as is easiest to read, while namesIn sorts them as plain text,
        // where "-10" comes before "-2". The case is const, so a copy is sorted.
        std::vector<std::string> after = c.after;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(namesIn(dir.path()), after);
    }
}

TEST(HistoryStore, LoadRemovesTemporariesOfInterruptedSaves) {
    testsupport::TempDir dir;
    // Two shapes count as temporaries of history.json, both with a leading dot: six letters or
    // digits after the name, or eight lower-case letters or digits followed by ".tmp".
    const std::vector<std::string> leftovers = {".history.json.a8Xk2Z",
                                                ".history.json.0z9y8x7w.tmp"};
    // Near misses that must survive: a part one character short or long, a dash inside it,
    // capitals before ".tmp", something after ".tmp", another base name, no leading dot, another
    // character where the dot belongs, and another ending. A looser pattern would delete files
    // that aren't the program's.
    const std::vector<std::string> kept = {".history.json.a8Xk2",
                                           ".history.json.a8Xk2Z7",
                                           ".history.json.a8-k2Z",
                                           ".history.json.0z9y8x7.tmp",
                                           ".history.json.0Z9Y8X7W.tmp",
                                           ".history.json.0z9y8x7w.tmp~",
                                           ".other.json.a8Xk2Z",
                                           "history.json.a8Xk2Z",
                                           ".history.jsonXa8Xk2Z",
                                           ".history.json.0z9y8x7w.bak",
                                           "history.json"};
    for (const auto& name : leftovers)
        dir.write(name, "partial");
    for (const auto& name : kept)
        dir.write(name, name == "history.json" ? "{}" : "other");
    LoadReport report;
    // Version 1 is what "{}" decodes to, so the archive itself was read while the files around it
    // were cleared.
    EXPECT_EQ(
        HistoryStore::load(dir.str() + "/history.json", systemFiles, systemClock, &report).version,
        1);
    EXPECT_EQ(report.outcome, LoadReport::Outcome::Loaded);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path()), expected);

    // Without an archive the leftovers go all the same.
    const std::string missing = dir.str() + "/none/history.json";
    dir.write("none/.history.json.Ab3dE9", "partial");
    HistoryStore::load(missing, systemFiles, systemClock, &report);
    EXPECT_EQ(report.outcome, LoadReport::Outcome::Missing);
    // The clearing must not depend on finding an archive: a first save that was interrupted leaves
    // just a temporary.
    EXPECT_EQ(namesIn(dir.path() / "none"), std::vector<std::string>{});
}

TEST(HistoryStore, MergeKeepsEarliestFirstSeenAndNewestFirst) {
    // The same id seen at hour 10 and again at hour 12. The later record replaces the earlier one,
    // here with a new name, but the first sighting stays at hour 10.
    auto existing = record("d|a|1", 1'000, 10 * 3'600'000);
    auto incoming = record("d|a|1", 1'000, 12 * 3'600'000);
    incoming.appName = "新名字";
    auto merged = HistoryStore::merge({existing}, {incoming}, 100);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].appName, "新名字");
    EXPECT_EQ(merged[0].firstSeenAt, at(10 * 3'600'000));

    // The first of equal existing ids is kept; among incoming ones the last wins with the
    // earliest firstSeenAt seen.
    auto first = record("d|b|1", 2'000, 50);
    auto second = record("d|b|1", 9'000, 40);
    auto in1 = record("d|b|1", 3'000, 30);
    auto in2 = record("d|b|1", 4'000, 60);
    in2.agent = "last";
    // For d|b|1 the existing record counts as first seen at 50; in1 lowers that to 30, and in2
    // replaces the rest but can't raise it to 60. Its delivery time is now 4'000, ahead of d|c|1
    // at 2'500, so the order must follow the merged times and not those of the old archive.
    merged = HistoryStore::merge({first, second, record("d|c|1", 2'500)}, {in1, in2}, 100);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].id, "d|b|1");
    EXPECT_EQ(merged[0].agent, "last");
    EXPECT_EQ(merged[0].deliveredAt, at(4'000));
    EXPECT_EQ(merged[0].firstSeenAt, at(30));
    EXPECT_EQ(merged[1].id, "d|c|1");
}

TEST(HistoryStore, MergeCapDropsTheOldest) {
    std::vector<NotificationRecord> incoming;
    for (int i = 0; i < 30'005; ++i) // shuffled times: 7919 is coprime to 30005
        incoming.push_back(record("d|" + std::to_string(i), std::int64_t(i) * 7919 % 30'005));
    const auto merged = HistoryStore::merge({}, incoming, 30'000);
    ASSERT_EQ(merged.size(), 30'000u);
    // The times are the numbers 0 to 30'004, once each. A cap of 30'000 drops the five oldest, 0
    // to 4, so the list runs from 30'004 down to 5. Because the input is shuffled, cutting before
    // sorting would drop others.
    EXPECT_EQ(merged.front().deliveredAt, at(30'004));
    EXPECT_EQ(merged.back().deliveredAt, at(5));
    EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
        return a.deliveredAt > b.deliveredAt;
    }));
}

TEST(HistoryStore, MergeEqualsTheLiteralRule) {
    // Index by id in order of first appearance, replace with the later incoming record
    // (keeping the earliest firstSeenAt), sort newest first keeping equal times in index
    // order, cut to the cap.
    const auto literal = [](const std::vector<NotificationRecord>& existing,
                            const std::vector<NotificationRecord>& incoming, std::size_t cap) {
        std::vector<NotificationRecord> index;
        // Maps an id to its position in index. Positions stay right because index only grows or
        // has elements replaced until the sort; after that the map is not used.
        std::map<std::string, std::size_t> at;
        for (const auto& r : existing)
            if (!at.count(r.id)) {
                // The size before push_back is the position the new record will get, so these two
                // lines can't be swapped.
                at[r.id] = index.size();
                index.push_back(r);
            }
        // Taken by value, since firstSeenAt may be changed before the record is stored.
        for (auto r : incoming) {
            if (auto f = at.find(r.id); f != at.end()) {
                // The minimum has to be taken before the next line overwrites the stored record
                // and its firstSeenAt. As the result is stored, a third record with this id
                // compares with the earliest time so far.
                r.firstSeenAt = std::min(r.firstSeenAt, index[f->second].firstSeenAt);
                index[f->second] = r;
            } else {
                // New ids come after the existing ones, so at equal delivery times an existing
                // record is listed first and is the later one to be cut.
                at[r.id] = index.size();
                index.push_back(r);
            }
        }
        std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) {
            return a.deliveredAt > b.deliveredAt;
        });
        // Without this test, resize would fill a short list up to the cap with default records.
        if (index.size() > cap)
            index.resize(cap);
        return index;
    };
    std::mt19937_64 rng(5);
    for (int round = 0; round < 200; ++round) {
        const auto make = [&](std::size_t n) {
            std::vector<NotificationRecord> list;
            for (std::size_t i = 0; i < n; ++i) {
                // Up to 49 records draw from 40 ids and 30 delivery times, so repeated ids and
                // equal times are frequent. Those are the cases where the order of replacing and
                // sorting shows.
                auto r = record("d|" + std::to_string(rng() % 40), std::int64_t(rng() % 30) * 1000,
                                std::int64_t(rng() % 1000));
                // A random agent tells records with the same id apart, so keeping the wrong one is
                // noticed even when their times agree.
                r.agent = std::to_string(rng() % 1000);
                list.push_back(r);
            }
            return list;
        };
        auto existing = make(rng() % 50);
        if (round % 3 == 0) // usually the archive is in order already
            std::stable_sort(existing.begin(), existing.end(), [](const auto& a, const auto& b) {
                return a.deliveredAt > b.deliveredAt;
            });
        const auto incoming = make(rng() % 50);
        // Caps run from 1 to 60, so some rounds cut the list and others leave it whole.
        const std::size_t cap = 1 + rng() % 60;
        EXPECT_EQ(HistoryStore::merge(existing, incoming, cap), literal(existing, incoming, cap))
            << round;
    }
}
