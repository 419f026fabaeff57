// SPDX-License-Identifier: GPL-3.0-or-later
// "pelmora --system-notifications", run as the real program on a private session bus
// (dbus-run-session) with a private home, against GNOME's own schemas and dconf. Every
// switch is checked with an independent `gsettings get`.

#include "testsupport/ChildProcess.h"
#include "testsupport/HomeEnvironment.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/TempDir.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Tests of the --system-notifications command line: a test installs made-up .desktop files in a
// temporary home, runs the real binary, and compares exit status, standard output and standard
// error with fixed texts. Every run through dbus-run-session gets a fresh bus, so a switch set by
// one call reaches the next through the files in that home. The tests therefore read in order:
// install entries, adjust the environment, run, then read the switch back with a separate tool.
// The fixture owns the home and the environment, and each test gets its own copy of both.
struct ProgramRun {
    // Stays -1 when the process could not start or ran out of time, and becomes -2 when it
    // crashed. Otherwise it is the exit code, so neither failure can be mistaken for the 0, 1 or 2
    // that the tests expect.
    int status = -1;
    std::string out;
    std::string err;
};

// The schema is relocatable, so gsettings wants it as SCHEMA:PATH. The path ends in a slash
// because callers append the application's own part and a closing slash, as in
// ".../application/org-example-noisy/".
constexpr const char* appSchemaPath =
    "org.gnome.desktop.notifications.application:/org/gnome/desktop/notifications/application/";

// The name goes in unescaped, which lets a test place control characters in it. Without the last
// key the entry does not ask for a notification switch.
std::string desktopEntry(const std::string& name, bool usesNotifications) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" +
           (usesNotifications ? "X-GNOME-UsesNotifications=true\n" : "");
}

// What a test needs that runs the program on a session bus of its own and reads its
// switches back with gsettings.
const std::vector<std::string> onABus{"dbus-run-session", "gsettings"};

class SystemNotificationsCommand : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so the bodies can rely on the schemas
    // being installed.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/share/glib-2.0/schemas/"
                                     "org.gnome.desktop.notifications.gschema.xml"))
            GTEST_SKIP() << "GNOME's notification schemas are not installed";
        // Replaces the folder's mode, leaving group and others without access.
        std::filesystem::permissions(root.make("run"), std::filesystem::perms::owner_all);
        root.make("home/.config");
        root.make("home/.local/share/applications");
        // Tests that need another desktop or other data folders overwrite single variables after
        // this, before their first run.
        testsupport::insertHomeEnvironment(environment, root.path(), "/usr/bin:/bin", "GNOME");
    }

    QString path(const std::string& relative) const {
        return QString::fromStdString((root.path() / relative).string());
    }
    // The file name without ".desktop" is the id that the program reports, and the part of the
    // settings path is derived from it.
    void install(const std::string& file, const std::string& name, bool usesNotifications) {
        root.write("home/.local/share/applications/" + file, desktopEntry(name, usesNotifications));
    }

    // Takes the environment as a parameter, so a test can pass an altered copy and keep the
    // fixture's own for the read-back.
    static ProgramRun run(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& env) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        ProgramRun result;
        // False after 30 seconds, but also when the program could not be started. The second wait
        // lets the killed process end before the QProcess is destroyed. The result then has status
        // -1 and empty texts.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        // The exit code has a meaning only after a normal exit, so a crash gets a value of its
        // own.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = process.readAllStandardOutput().toStdString();
        // Only the program's own lines: dbus-daemon also reports on this stream.
        std::istringstream err(process.readAllStandardError().toStdString());
        // Each kept line gets a newline, even a last one that had none, so expected error texts
        // end in "\n".
        for (std::string line; std::getline(err, line);)
            if (!line.starts_with("dbus-daemon["))
                result.err += line + "\n";
        return result;
    }
    // The program on a session bus of its own, which starts dconf-service on demand.
    ProgramRun pelmora(const QStringList& arguments) const {
        // The "--" ends the options of dbus-run-session, so "--system-notifications" reaches the
        // program. dbus-run-session passes on the program's exit status, which is what the tests
        // compare.
        return run(QStringLiteral("dbus-run-session"),
                   QStringList{QStringLiteral("--"), QStringLiteral(PELMORA_BINARY),
                               QStringLiteral("--system-notifications")} +
                       arguments,
                   environment);
    }
    // The program without a session bus, for what needs none.
    ProgramRun pelmoraAlone(const QStringList& arguments) const {
        return run(QStringLiteral(PELMORA_BINARY),
                   QStringList{QStringLiteral("--system-notifications")} + arguments, environment);
    }
    // Uses the same home as the program, and so the same dconf database, but shares no process or
    // bus with it.
    ProgramRun gsettings(const QStringList& arguments) const {
        return run(QStringLiteral("dbus-run-session"),
                   QStringList{QStringLiteral("--"), QStringLiteral("gsettings")} + arguments,
                   environment);
    }
    // Returns what gsettings prints, newline included: "true\n" or "false\n". A switch that was
    // never written reads as the schema's default, "true\n". If gsettings fails, the text is empty
    // and matches neither.
    std::string enable(const std::string& pathId) const {
        return gsettings({QStringLiteral("get"),
                          QString::fromStdString(appSchemaPath + pathId + "/"),
                          QStringLiteral("enable")})
            .out;
    }
    // Whether anything was ever written to the user's dconf database.
    bool dconfWritten() const {
        // The file appears with the first write and remains, so this can prove that nothing was
        // written but not which call wrote. A test that has already set something with gsettings
        // cannot use it.
        return std::filesystem::exists(root.path() / "home/.config/dconf/user");
    }

    testsupport::TempDir root{"pelmora-gnome"};
    QProcessEnvironment environment;
};

// The program's whole error output is compared with these texts, so the final newline belongs to
// them.
const std::string notAvailable = "暂时无法读取系统通知列表。请重试，或在系统设置中操作。\n";
const std::string appUnavailable = "系统列表中的应用条目已变化或出现同名项。请刷新列表后重试。\n";

TEST_F(SystemNotificationsCommand, OffAndOnAreReadBackByGsettings) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    install("org.example.Noisy.desktop", "Noisy", true);
    install("org.example.Plain.desktop", "Plain", false); // asks for no switch: not listed
    // No arguments means list: one row per application, with a tab between name and state.
    auto listed = pelmora({});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "Noisy\t允许通知\n");

    const auto off = pelmora({QStringLiteral("off"), QStringLiteral("Noisy")});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out, "已确认关闭 Noisy 的系统通知。\n");
    // The path part is the id in lower case with dashes for dots: org.example.Noisy becomes
    // org-example-noisy.
    EXPECT_EQ(enable("org-example-noisy"), "false\n");
    // A new process on a new bus, so "enabled": false must come from the stored value and not from
    // anything the previous call remembered.
    listed = pelmora({QStringLiteral("--json")});
    EXPECT_EQ(listed.out, "{\n  \"ambiguousCount\": 0,\n  \"applications\": [\n    {\n"
                          "      \"enabled\": false,\n      \"id\": \"org.example.Noisy\",\n"
                          "      \"name\": \"Noisy\",\n"
                          "      \"summary\": \"已关闭\"\n    }\n  ],\n"
                          "  \"unlistedIds\": []\n}\n");

    const auto on = pelmora({QStringLiteral("on"), QStringLiteral("Noisy")});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, "已确认开启 Noisy 的系统通知。\n");
    EXPECT_EQ(enable("org-example-noisy"), "true\n");
}

// Switches are on by default, so "on" is already satisfied. The program still confirms the state,
// and the missing database file shows that it did not store a redundant value.
TEST_F(SystemNotificationsCommand, AnAlreadyWantedStateWritesNothing) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    install("org.example.Noisy.desktop", "Noisy", true);
    const auto on = pelmora({QStringLiteral("on"), QStringLiteral("Noisy")});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, "已确认开启 Noisy 的系统通知。\n");
    EXPECT_FALSE(dconfWritten());
}

TEST_F(SystemNotificationsCommand, ANameSharedByTwoRowsWritesNothing) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    install("org.example.TwinA.desktop", "Twin", true);
    install("org.example.TwinB.desktop", "Twin", true);
    install("org.example.Noisy.desktop", "Noisy", true);
    const auto listed = pelmora({});
    EXPECT_EQ(listed.out, "Noisy\t允许通知\n另有 2 个同名条目无法区分，未列出：org.example.TwinA、"
                          "org.example.TwinB。\n");
    // "Twin" fits two entries, so the program refuses with status 1 instead of picking one.
    const auto off = pelmora({QStringLiteral("off"), QStringLiteral("Twin")});
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.err, appUnavailable);
    EXPECT_TRUE(off.out.empty());
    EXPECT_FALSE(dconfWritten());
    // Comes after the check for the database file and merely reads, so it shows the default that
    // is still in force.
    EXPECT_EQ(enable("org-example-twina"), "true\n");
}

// NAME as a user types it: another case, the desktop id, the name in another language.
TEST_F(SystemNotificationsCommand, TheNameIsFoundByCaseByDesktopIdAndInEveryLanguage) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    root.write("home/.local/share/applications/org.example.Mailer.desktop",
               "[Desktop Entry]\nType=Application\nName=Mail Client\nName[zh_CN]=邮件\n"
               "Name[de]=E-Mail-Programm\nExec=true\nX-GNOME-UsesNotifications=true\n");
    install("org.example.Noisy.desktop", "Noisy", true);
    const char* names[] = {
        "mail client", "MAIL CLIENT",    "org.example.Mailer", "org.example.Mailer.desktop",
        "邮件",        "e-mail-programm"};
    // Starts with off because the default is on. Each of the six names then flips the state (off,
    // on, off, on, off, on), so a name that found nothing would leave the previous value behind
    // and fail the read-back.
    bool on = false;
    for (const char* name : names) {
        const auto result =
            pelmora({on ? QStringLiteral("on") : QStringLiteral("off"), QString::fromUtf8(name)});
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        // The answer uses the name for the current language, "Mail Client", however the user typed
        // it.
        EXPECT_EQ(result.out,
                  std::string(on ? "已确认开启" : "已确认关闭") + " Mail Client 的系统通知。\n")
            << name;
        EXPECT_EQ(enable("org-example-mailer"), on ? "true\n" : "false\n") << name;
        on = !on;
    }
    // The entry that was not named keeps its default through all six switches.
    EXPECT_EQ(enable("org-example-noisy"), "true\n");
}

TEST_F(SystemNotificationsCommand, ANameThatPicksNoApplicationIsEchoed) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    install("org.example.Noisy.desktop", "Noisy", true);
    // Near misses: one letter too many, the start of an id and the start of a name. None may
    // match, since a partial match could switch the wrong application.
    for (const char* name : {"Noisyy", "org.example", "Nois"}) {
        const auto off = pelmora({QStringLiteral("off"), QString::fromUtf8(name)});
        EXPECT_EQ(off.status, 1) << name;
        EXPECT_EQ(off.err, "找不到名为 " + std::string(name) + " 的应用\n");
        EXPECT_TRUE(off.out.empty()) << name;
    }
    EXPECT_FALSE(dconfWritten());
}

TEST_F(SystemNotificationsCommand, ChildrenAreListedOnlyWithAnInstalledEntry) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    // As GNOME Shell records an application that has notified: a child named after its
    // path, whose settings name the desktop entry.
    install("org.example.Child.desktop", "Child", false);
    // The entry itself does not ask for a switch, so this list is the one reason for "Child" to
    // appear. "ghost" has no desktop file and must be left out.
    const auto children = gsettings(
        {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.notifications"),
         QStringLiteral("application-children"), QStringLiteral("['ghost', 'org-example-child']")});
    // The rest depends on this setup, so a failure ends the test here.
    ASSERT_EQ(children.status, 0) << children.err;
    // Links the child's path to its desktop file through the full file name, ".desktop" included.
    const auto id =
        gsettings({QStringLiteral("set"),
                   QString::fromStdString(appSchemaPath + std::string("org-example-child/")),
                   QStringLiteral("application-id"), QStringLiteral("org.example.Child.desktop")});
    ASSERT_EQ(id.status, 0) << id.err;
    const auto listed = pelmora({});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "Child\t允许通知\n");
    EXPECT_EQ(pelmora({QStringLiteral("off"), QStringLiteral("Child")}).status, 0);
    EXPECT_EQ(enable("org-example-child"), "false\n");
}

// GSettings refuses paths with such characters; the row shows, its switch does not.
TEST_F(SystemNotificationsCommand, AnIdWithoutAValidPathHasNoSwitch) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    install("weird@app.desktop", "Weird", true);
    EXPECT_EQ(pelmora({}).out, "Weird\t状态未知\n");
    // The name is found, so the message differs from the one for an unknown application: here it
    // is the switch that cannot be determined.
    const auto off = pelmora({QStringLiteral("off"), QStringLiteral("Weird")});
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.err, "无法确认此应用的系统通知开关。请在系统设置中操作。\n");
    EXPECT_FALSE(dconfWritten());
}

// Without a dconf service GSettings accepts the write and drops it: the read-back fails
// and nothing is claimed.
TEST_F(SystemNotificationsCommand, AWriteWithoutTheDconfServiceIsNotConfirmed) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    install("org.example.Noisy.desktop", "Noisy", true);
    // A copy, because the final read-back needs the unaltered environment.
    auto env = environment;
    // Points to a socket that does not exist. The binary is run directly below, since
    // dbus-run-session would replace this address with that of a working bus.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("no-bus"));
    const auto off = run(
        QStringLiteral(PELMORA_BINARY),
        {QStringLiteral("--system-notifications"), QStringLiteral("off"), QStringLiteral("Noisy")},
        env);
    EXPECT_EQ(off.status, 1);
    // Searched for instead of compared whole, because the GLib libraries may add warnings of their
    // own to this stream.
    EXPECT_NE(off.err.find("系统未确认开关已达到所选状态，请在系统设置中查看。\n"),
              std::string::npos)
        << off.err;
    EXPECT_TRUE(off.out.empty());
    EXPECT_EQ(enable("org-example-noisy"), "true\n");
}

TEST_F(SystemNotificationsCommand, WithoutTheSchemasTheSwitchesAreNotAvailable) {
    install("org.example.Noisy.desktop", "Noisy", true);
    // GSettings looks for schemas below the data folders, and this one has none. The application
    // is still installed, so the failure comes from the schemas and not from an unknown name.
    environment.insert("XDG_DATA_DIRS", path("home/.local/share"));
    const auto off = pelmoraAlone({QStringLiteral("off"), QStringLiteral("Noisy")});
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.err, notAvailable);
    EXPECT_FALSE(dconfWritten());
}

// The first desktop of the list that has a store decides; a desktop without one (and no
// running daemon that names one) has no switches to offer.
TEST_F(SystemNotificationsCommand, TheStoreIsChosenFromTheCurrentDesktop) {
    if (const auto missing = testsupport::requirePrograms(onABus))
        GTEST_SKIP() << *missing;
    install("org.example.Noisy.desktop", "Noisy", true);
    // "ubuntu" has no store of its own, so the search goes on to "GNOME" and the listing works as
    // usual.
    environment.insert("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    EXPECT_EQ(pelmora({}).out, "Noisy\t允许通知\n");
    environment.insert("XDG_CURRENT_DESKTOP", "LXQt");
    const auto listed = pelmora({});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, notAvailable);
}

TEST_F(SystemNotificationsCommand, OnPlasmaTheSwitchIsInPlasmanotifyrc) {
    // The read-back here is the configuration file itself, so gsettings is not required.
    if (const auto missing =
            testsupport::requirePrograms({"dbus-run-session", "kwriteconfig5", "kreadconfig5"}))
        GTEST_SKIP() << *missing;
    install("org.example.Noisy.desktop", "Noisy", true);
    environment.insert("XDG_CURRENT_DESKTOP", "KDE");
    const auto off = pelmora({QStringLiteral("off"), QStringLiteral("Noisy")});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out, "已确认关闭 Noisy 的系统通知。\n");
    std::ifstream file(root.path() / "home/.config/plasmanotifyrc");
    std::stringstream text;
    text << file.rdbuf();
    // The whole file is compared: off writes both keys for this application and touches nothing
    // else.
    EXPECT_EQ(text.str(),
              "[Applications][org.example.Noisy]\nShowInHistory=false\nShowPopups=false\n");
    // A second run has to find the state in the file that the first one left.
    EXPECT_EQ(pelmora({}).out, "Noisy\t已关闭\n");
}

// Entries made to confuse: a name of 10,000 characters, controls and a right-to-left
// override in a name, bytes that are not UTF-8, a name only in Chinese, and an id that a
// second data folder also holds. Listing shows every name on one line and escaped;
// switching one never touches another's switch.
TEST_F(SystemNotificationsCommand, HostileEntriesAreListedSafelyAndTouchNoOtherSwitch) {
    const std::string longName(10'000, 'L');
    install("org.example.Long.desktop", longName, true);
    install("org.example.Bidi.desktop", "Evil\x1b[2J\u202Egnp.exe", true);
    root.write("home/.local/share/applications/org.example.Bytes.desktop",
               "[Desktop Entry]\nType=Application\nName=caf\xE9\xFF\nExec=true\n"
               "X-GNOME-UsesNotifications=true\n");
    // Written by hand because install() would add a plain Name, and this entry must have only the
    // translated one.
    root.write("home/.local/share/applications/org.example.Chinese.desktop",
               "[Desktop Entry]\nType=Application\nName[zh_CN]=邮件\nExec=true\n"
               "X-GNOME-UsesNotifications=true\n");
    install("org.example.Noisy.desktop", "Noisy", true);
    // The same id in a later data folder: the first one found is the application.
    root.write("other/applications/org.example.Noisy.desktop", desktopEntry("Impostor", true));
    // /usr/share stays in the list for GNOME's schemas. The user's own folder comes before both,
    // so "Noisy" wins over "Impostor".
    environment.insert("XDG_DATA_DIRS", path("other") + ":/usr/share");

    const auto listed = pelmora({});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Evil\\x1b[2J\\u202egnp.exe\t允许通知\n"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(longName + "\t允许通知\n"), std::string::npos);
    // The entries whose name cannot be read here (not UTF-8; only in Chinese while the
    // language is C) are left without a name that could pick them: not listed, but counted
    // and named by their ids.
    const auto unlisted = listed.out.find("另有 2 个同名条目无法区分，未列出：");
    ASSERT_NE(unlisted, std::string::npos) << listed.out;
    // Cuts out the one line with the count, so that the ids are found there and not in some other
    // row.
    const std::string line =
        listed.out.substr(unlisted, listed.out.find('\n', unlisted) - unlisted);
    for (const char* id : {"org.example.Bytes", "org.example.Chinese"})
        EXPECT_NE(line.find(id), std::string::npos) << line;
    EXPECT_NE(listed.out.find("Noisy\t允许通知\n"), std::string::npos);
    EXPECT_EQ(listed.out.find("Impostor"), std::string::npos);
    // None of the raw bytes may reach the terminal, whichever row they came from.
    for (const char* raw : {"\x1b", "\u202E", "\xE9\xFF"})
        EXPECT_EQ(listed.out.find(raw), std::string::npos) << listed.out;

    // The name is given in its raw form and must match the entry. Escaping applies to the printed
    // text, not to the comparison.
    const auto off =
        pelmora({QStringLiteral("off"), QString::fromUtf8("Evil\x1b[2J\u202Egnp.exe")});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out, "已确认关闭 Evil\\x1b[2J\\u202egnp.exe 的系统通知。\n");
    EXPECT_EQ(enable("org-example-bidi"), "false\n");
    // Includes the two unlisted entries: they have no usable name, but their switches can still be
    // read by path.
    for (const char* other :
         {"org-example-long", "org-example-noisy", "org-example-bytes", "org-example-chinese"})
        EXPECT_EQ(enable(other), "true\n") << other;
    // The full 10,000 characters have to match, so the name may not be cut on its way from the
    // arguments to the lookup.
    const auto longOff = pelmora({QStringLiteral("off"), QString::fromStdString(longName)});
    EXPECT_EQ(longOff.status, 0) << longOff.err;
    EXPECT_EQ(enable("org-example-long"), "false\n");
    EXPECT_EQ(enable("org-example-noisy"), "true\n");
}

TEST_F(SystemNotificationsCommand, UsageErrorsExitWithTwo) {
    // In turn: no name, two names, a name after --json, an unknown verb and an empty name.
    const QStringList cases[] = {{QStringLiteral("off")},
                                 {QStringLiteral("on"), QStringLiteral("A"), QStringLiteral("B")},
                                 {QStringLiteral("--json"), QStringLiteral("A")},
                                 {QStringLiteral("toggle"), QStringLiteral("A")},
                                 {QStringLiteral("off"), QString()}};
    for (const auto& arguments : cases) {
        // Runs without a bus, so the arguments must be rejected before any settings are needed.
        // Status 2 sets these errors apart from the 1 of a request that was understood but failed.
        const auto result = pelmoraAlone(arguments);
        EXPECT_EQ(result.status, 2) << arguments.join(' ').toStdString();
        EXPECT_NE(result.err.find("用法："), std::string::npos);
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_FALSE(dconfWritten());
}

} // namespace
