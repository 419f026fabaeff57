// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf8.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "testsupport/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>

using platform::LinuxDesktopEntries;

namespace {

// Checks how desktop entries are parsed, found by id and matched to window classes and programs.
// Parsing tests hand text straight to parse; lookup tests write files into a temporary folder and
// make its sub-folders the search path, through the constructor or through the XDG variables.
// Those variables belong to the whole process, so ScopedVariable puts them back after a test. This
// sample ends with a second group whose Name must not replace the first.
const char* kKate = R"([Desktop Entry]
Type=Application
Name=Kate
Name[zh_CN]=Kate 文本编辑器
Name[zh]=凯特
Icon=kate
Exec=env QT_SCALE=1 "/usr/bin/kate" -b %U
StartupWMClass=KateMain

[Desktop Action new]
Name=Not this one
)";

// Sets an environment variable for its lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv runs, because the text getenv points to may not survive the change.
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, and possibly too early.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // Empty when the variable was not set, so that the destructor unsets it instead of leaving an
    // empty value behind.
    std::optional<std::string> old_;
};

} // namespace

// The locale chooses the name: zh_CN.UTF-8 matches Name[zh_CN] once its encoding is dropped, zh_TW
// has no name of its own here and falls back to Name[zh], and C or an empty locale takes the plain
// Name.
TEST(LinuxDesktopEntries, ParsesLocalizedNameAndProgram) {
    const auto zh = LinuxDesktopEntries::parse(kKate, "zh_CN.UTF-8");
    ASSERT_TRUE(zh);
    EXPECT_EQ(zh->name, "Kate 文本编辑器");
    EXPECT_EQ(zh->icon, "kate");
    // What remains of Exec once env and its assignment QT_SCALE=1 are skipped, the quotes removed
    // and the arguments -b and %U dropped.
    EXPECT_EQ(zh->exec, "/usr/bin/kate");
    EXPECT_EQ(zh->startupWMClass, "KateMain");
    EXPECT_EQ(LinuxDesktopEntries::parse(kKate, "zh_TW")->name, "凯特");
    EXPECT_EQ(LinuxDesktopEntries::parse(kKate, "C")->name, "Kate");
    EXPECT_EQ(LinuxDesktopEntries::parse(kKate, "")->name, "Kate");
}

// Found by the desktop entry fuzzer: a translated name cut in the middle of a character
// reached the JSON of "pelmora --system-notifications" as it was. A name is one line of
// valid UTF-8; the program, a path, stays bytes.
TEST(LinuxDesktopEntries, ANameIsOneLineOfValidText) {
    // In the first row \xE9\x9D begins a three-byte character that lacks its last byte, and the
    // pair becomes a single U+FFFD. In the second row \xE9 and \xFF cannot belong together, so
    // each becomes one.
    const struct {
        const char* name;
        std::string entry;
        std::string expected;
    } cases[] = {
        {"cut character", "Name=A\nName[zh_CN]=\xE6\xA1\x8C\xE9\x9D\n", "\xE6\xA1\x8C\xEF\xBF\xBD"},
        {"not UTF-8", "Name=caf\xE9\xFF\n", "caf\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"escaped line breaks", "Name=one\\ntwo\\rthree\n", "one two three"},
        {"chinese only", "Name[zh_CN]=邮件\n", "邮件"},
    };
    for (const auto& c : cases) {
        const auto entry = LinuxDesktopEntries::parse(
            "[Desktop Entry]\nType=Application\nExec=/opt/caf\xE9/run\n" + c.entry, "zh_CN.UTF-8");
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->name, c.expected) << c.name;
        EXPECT_EQ(entry->exec, "/opt/caf\xE9/run") << c.name;
    }
    // And the fuzzer's own input.
    std::ifstream in(std::string(FUZZ_FIXTURES) + "/desktop_entry/crash-name-not-utf8",
                     std::ios::binary);
    const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty read means the fixture was not found, which must fail here and not look like an
    // entry that was refused.
    ASSERT_FALSE(found.empty());
    const auto entry = LinuxDesktopEntries::parse(found, "zh_CN.UTF-8");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(platform::utf8::isValid(entry->name));
}

// Refused are a type other than Application, a hidden entry, keys with no group header before
// them, and empty text.
TEST(LinuxDesktopEntries, RejectsWhatIsNoVisibleApplication) {
    EXPECT_FALSE(LinuxDesktopEntries::parse("[Desktop Entry]\nType=Link\nName=x\n", ""));
    EXPECT_FALSE(
        LinuxDesktopEntries::parse("[Desktop Entry]\nType=Application\nHidden=true\n", ""));
    EXPECT_FALSE(LinuxDesktopEntries::parse("Type=Application\nName=no group\n", ""));
    EXPECT_FALSE(LinuxDesktopEntries::parse("", ""));
    const auto escaped =
        LinuxDesktopEntries::parse("[Desktop Entry]\nType=Application\nName=A\\sB\\\\C\n", "");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->name, "A B\\C");
}

TEST(LinuxDesktopEntries, FindsEntriesThroughPrivateDataDirs) {
    testsupport::TempDir dir;
    dir.write("home/applications/org.kde.kate.desktop", kKate);
    // The same ID further down the search path is shadowed, even by a hidden entry.
    dir.write("home/applications/org.gnome.Hidden.desktop",
              "[Desktop Entry]\nType=Application\nHidden=true\n");
    dir.write("system/applications/org.gnome.Hidden.desktop",
              "[Desktop Entry]\nType=Application\nName=Shadowed\n");
    dir.write("system/applications/org.kde.kate.desktop",
              "[Desktop Entry]\nType=Application\nName=Old Kate\n");
    dir.write("system/applications/kde/dolphin.desktop",
              "[Desktop Entry]\nType=Application\nName=Dolphin\nExec=dolphin "
              "%u\nIcon=system-file-manager\n");

    // The folders are searched in this order and the first file with an id wins, so kate comes
    // from home and not from system. The last folder does not exist and is passed over.
    LinuxDesktopEntries entries({(dir.path() / "home").string(), (dir.path() / "system").string(),
                                 (dir.path() / "missing").string()},
                                "zh_CN.UTF-8");
    const auto kate = entries.byId("org.kde.kate");
    ASSERT_TRUE(kate);
    EXPECT_EQ(kate->name, "Kate 文本编辑器");
    EXPECT_EQ(kate->path, (dir.path() / "home/applications/org.kde.kate.desktop").string());
    EXPECT_FALSE(entries.byId("org.gnome.Hidden"));
    // Kate and Dolphin only: the hidden entry removes its id from the list altogether, and the
    // second kate file adds nothing.
    EXPECT_EQ(entries.all().size(), 2u);

    const auto dolphin = entries.byId("kde-dolphin"); // sub-folders join the ID with "-"
    ASSERT_TRUE(dolphin);
    EXPECT_EQ(dolphin->exec, "dolphin");

    // Matches StartupWMClass, KateMain, without regard to case.
    EXPECT_EQ(entries.byWindowClass("katemain")->id, "org.kde.kate");
    EXPECT_EQ(entries.byWindowClass("kate")->id, "org.kde.kate"); // last part of the ID
    EXPECT_FALSE(entries.byWindowClass("firefox"));
    // Dolphin has no StartupWMClass, and an empty class must not be taken as equal to that.
    EXPECT_FALSE(entries.byWindowClass(""));

    EXPECT_EQ(entries.byExecutable("/usr/bin/kate")->id, "org.kde.kate");
    EXPECT_EQ(entries.byExecutable("/usr/local/bin/dolphin")->id,
              "kde-dolphin");                        // PATH program by file name
    EXPECT_FALSE(entries.byExecutable("/opt/kate")); // an absolute Exec must match exactly
}

// The padding alone is 1 << 20 = 1,048,576 bytes, so the lines before it take the file over the
// limit. The file in home still claims its id, which keeps the readable copy in system shadowed
// and leaves Small as the only entry.
TEST(LinuxDesktopEntries, AnEntryTooLargeToReadIsSkippedButKeepsItsId) {
    testsupport::TempDir dir;
    // A valid entry padded with comments past the reader's limit of 1 MiB.
    dir.write("home/applications/org.example.Huge.desktop",
              "[Desktop Entry]\nType=Application\nName=Huge\n" + std::string(1 << 20, '#') + "\n");
    dir.write("system/applications/org.example.Huge.desktop",
              "[Desktop Entry]\nType=Application\nName=Shadowed\n");
    dir.write("system/applications/org.example.Small.desktop",
              "[Desktop Entry]\nType=Application\nName=Small\n");

    LinuxDesktopEntries entries({(dir.path() / "home").string(), (dir.path() / "system").string()},
                                "C");
    EXPECT_FALSE(entries.byId("org.example.Huge"));
    ASSERT_TRUE(entries.byId("org.example.Small"));
    EXPECT_EQ(entries.all().size(), 1u);
}

// XDG_DATA_HOME names a folder that is never made, so entries installed for the user running the
// test are not counted and the one found must come from XDG_DATA_DIRS.
TEST(LinuxDesktopEntries, DefaultConstructorReadsXdgVariables) {
    testsupport::TempDir dir;
    dir.write("data/applications/org.example.Tool.desktop",
              "[Desktop Entry]\nType=Application\nName=Tool\n");
    // Put back afterwards: Qt's MIME database, used by later tests in this process, is
    // found through XDG_DATA_DIRS.
    const ScopedVariable dataHome("XDG_DATA_HOME", (dir.path() / "nothing").string());
    const ScopedVariable dataDirs("XDG_DATA_DIRS", (dir.path() / "data").string());
    LinuxDesktopEntries entries;
    ASSERT_EQ(entries.all().size(), 1u);
    EXPECT_EQ(entries.all()[0].id, "org.example.Tool");
}

// The file name is the id with .desktop added, even when the id already ends that way:
// org.telegram.desktop is found as org.telegram.desktop.desktop, while org.telegram finds nothing.
// The files hold just a group header, as their presence is what counts.
TEST(LinuxDesktopEntries, InstalledLooksForTheIdsFileAtEachCall) {
    testsupport::TempDir dir;
    dir.write("home/applications/org.telegram.desktop.desktop", "[Desktop Entry]\n");
    dir.write("data/applications/firefox-esr.desktop", "[Desktop Entry]\n");
    // A folder whose name fits; it must not pass for an entry.
    dir.make("data/applications/folder.desktop");
    // From data/applications, ../../secret leads exactly to this file. It exists, so a plain check
    // for the file would wrongly accept that id.
    dir.write("secret.desktop", "[Desktop Entry]\n");
    const ScopedVariable dataHome("XDG_DATA_HOME", (dir.path() / "home").string());
    const ScopedVariable dataDirs("XDG_DATA_DIRS", (dir.path() / "data").string());
    EXPECT_TRUE(LinuxDesktopEntries::installed("org.telegram.desktop"));
    EXPECT_FALSE(LinuxDesktopEntries::installed("org.telegram"));
    EXPECT_TRUE(LinuxDesktopEntries::installed("firefox-esr"));
    // Not an entry, or a name that would leave the applications folder.
    for (const char* id : {"", "folder", "../secret", "../../secret", ".hidden", "a/b"})
        EXPECT_FALSE(LinuxDesktopEntries::installed(id)) << id;
    // Written after the calls above, so a list of files remembered from them would miss it.
    dir.write("data/applications/org.example.Later.desktop", "[Desktop Entry]\n");
    EXPECT_TRUE(LinuxDesktopEntries::installed("org.example.Later"));
}
