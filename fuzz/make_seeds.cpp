// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz targets' seed corpora into the folder given (the source's fuzz/): what
// the suite's own writers make, so that every fuzzer starts from inputs it accepts.
//   fuzz_seeds <fuzz folder>

#include "notification-core/HistoryStore.h"
#include "notification-core/NotifySettings.h"
#include "organizer-core/JournalRecords.h"
#include "platform/JsonWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, because an ofstream creates only the file itself.
// Truncating lets a second run replace a seed completely, and binary mode keeps its bytes as they
// are.
void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads to the end of the stream instead of asking for the file's size first: files under /proc
// report a size of 0 and produce their text only when read.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// One string as FuzzedDataProvider::ConsumeRandomLengthString reads it: backslashes
// doubled, ended by a backslash and another character.
std::string providerString(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The ending is two characters, a backslash and the letter n, not a line break. So a\b (3
    // characters) becomes a\\b\n (6), and whatever is appended next starts a new field.
    return out + "\\n";
}

// One delivered and one interacted record with the same UUID; the second leaves two of its texts
// empty, so the seed holds both kinds and blank fields.
pelmora::HistoryFile sampleArchive() {
    using pelmora::NotificationRecord;
    const auto at = [](std::int64_t ms) {
        return pelmora::Timestamp(std::chrono::milliseconds(ms));
    };
    pelmora::HistoryFile file;
    file.lastRowID = 7;
    file.records = {
        NotificationRecord("d|6F9619FF-8B86-D011-B42D-00C04FC964FF|1700000000", 0,
                           "org.example.Mail", "邮件", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                           "Mail", NotificationRecord::Kind::delivered(), at(1'700'000'000'123),
                           at(1'700'000'100'000)),
        NotificationRecord("u|6F9619FF-8B86-D011-B42D-00C04FC964FF|1699999990|3|0", 0,
                           "org.example.Mail", "", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "",
                           NotificationRecord::Kind::interacted(3), at(1'699'999'990'000),
                           at(1'700'000'100'000))};
    file.uuidToBundleID["6F9619FF-8B86-D011-B42D-00C04FC964FF"] = "org.example.Mail";
    return file;
}

// The times carry nanoseconds, up to 999'999'999, the last value before the next full second, so a
// writer that rounded them would change the batch.
desktop::MoveBatch sampleBatch() {
    desktop::MoveBatch batch;
    batch.id = "0F3A5C7E-1B2D-4E6F-8A9B-C0D1E2F3A4B5";
    batch.createdAt = desktop::Timestamp::fromUnix(1'700'000'000, 123'456'789);
    batch.root = "/home/me/Desktop";
    batch.identity = {2049, 1'234'567, 1'690'000'000, 5};
    desktop::OrganizationItem report;
    report.name = "报告 2023.pdf";
    report.group = "文档";
    report.modified = desktop::Timestamp::fromUnix(1'699'000'000, 999'999'999);
    report.bytes = 48'213;
    report.identity = {2049, 1'234'600, 1'699'000'000, 1};
    // The folder starts as a copy of the report, so its modified time and whatever is not set
    // below stay the same as the report's.
    desktop::OrganizationItem folder = report;
    folder.name = "caf\xC3\xA9 folder";
    folder.group = "文件夹";
    folder.isDirectory = true;
    folder.bytes = 4096;
    folder.identity.inode = 1'234'601;
    batch.items = {report, folder};
    // Matches the two items above.
    batch.moved = 2;
    return batch;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_seeds <fuzz folder>\n", stderr);
        return 2;
    }
    // Must be a folder beside packaging/, since the desktop entries below are read through its
    // parent.
    const fs::path out = argv[1];

    put(out / "archive_decode/seed-sample", pelmora::HistoryStore::encode(sampleArchive()));
    put(out / "archive_decode/seed-empty", pelmora::HistoryStore::encode(pelmora::HistoryFile()));

    pelmora::NotifySettings settings({"org.example.Mail", "firefox-esr", "Mail Client"}, true, 1.5,
                                     false);
    put(out / "settings_decode/seed-default",
        platform::json::write(pelmora::toJson(pelmora::NotifySettings())));
    put(out / "settings_decode/seed-muted", platform::json::write(pelmora::toJson(settings)));

    desktop::MoveBatch batch = sampleBatch();
    put(out / "journal_batch/seed-applied", desktop::writeBatch(batch));
    // The applied seed has to be written before this point, because the same batch is now turned
    // into a restored one without a moved count.
    batch.moved.reset();
    batch.isRestored = true;
    put(out / "journal_batch/seed-restored", desktop::writeBatch(batch));

    // The suite's own desktop entries, and one named only in Chinese.
    for (const char* name : {"pelmora", "sorvane", "vantrel"})
        put(out / "desktop_entry" / (std::string("seed-") + name),
            slurp(out / ".." / "packaging/applications" / (std::string(name) + ".desktop")));
    // The quotes keep the space inside the program's path; without them the path would end at
    // /opt/mail.
    put(out / "desktop_entry/seed-chinese-only",
        "[Desktop Entry]\nType=Application\nName[zh_CN]=邮件\nExec=\"/opt/mail app/mail\" %U\n"
        "Icon=mail\nStartupWMClass=Mail\nX-GNOME-UsesNotifications=true\n");

    // This process's own files, as the kernel writes them.
    put(out / "proc_files/seed-self",
        providerString(slurp("/proc/self/stat")) + providerString(slurp("/proc/self/status")) +
            providerString(slurp("/proc/self/statm")) + slurp("/proc/stat"));

    // Holds a terminal escape sequence, the right-to-left override U+202E, a line break, a tab and
    // the control character U+009B.
    put(out / "shown_text/seed-controls", "evil\x1b[2J\xE2\x80\xAEgnp.exe\nforged\t\xC2\x9B");
    // Broken in three ways around one valid emoji: a lone \xE9, a three-byte sequence cut after
    // two bytes, and an encoded surrogate, which UTF-8 forbids.
    put(out / "shown_text/seed-not-utf8", "caf\xE9 \xE2\x82 \xF0\x9F\x98\x80 \xED\xA0\x80");
    // Valid text with spaces at both ends and the line separator U+2028 inside, a line break that
    // a search for \n does not find.
    put(out / "shown_text/seed-chinese", "  报告 2023\xE2\x80\xA8.pdf  ");
    return 0;
}
