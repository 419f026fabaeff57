// SPDX-License-Identifier: GPL-3.0-or-later
// The system notification sheet against each desktop's real store, in sessions of their
// own (dbus-run-session, a private home): GNOME's GSettings with dconf-service, XFCE's
// xfconfd, Plasma's plasmanotifyrc through kreadconfig5/kwriteconfig5. No settings
// program is installed on the PATH the sheet sees, or only a stand-in that records being
// started: the sheet must read, switch and read back without starting it, and start it
// only from its own "打开系统通知设置" button. Each switch is read back by the desktop's
// own tool in the same session.
#include "testsupport/HomeEnvironment.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/TempDir.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

struct Desktop {
    const char* name;                 // the test case's name
    const char* currentDesktop;       // XDG_CURRENT_DESKTOP
    std::vector<const char*> tools;   // needed on the PATH
    std::vector<std::string> daemons; // needed as files (started by the bus)
    const char* setup;                // shell commands run in the session before the sheet
    const char* readBack;             // shell command that prints Noisy's stored switch
    const char* storedOff;            // what readBack prints once Noisy is off
    const char* storedOn;             // ... and once it is on again
    const char* settingsProgram;      // what the button starts: the desktop's own program
};

const Desktop desktops[] = {
    {"Gnome",
     "GNOME",
     {"gsettings"},
     {"/usr/libexec/dconf-service",
      "/usr/share/glib-2.0/schemas/org.gnome.desktop.notifications.gschema.xml"},
     "",
     "gsettings get org.gnome.desktop.notifications.application:"
     "/org/gnome/desktop/notifications/application/org-example-noisy/ enable",
     "false\n",
     "true\n",
     "gnome-control-center notifications"},
    {"Xfce",
     "XFCE",
     {"xfconf-query"},
     {"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"},
     // What xfce4-notifyd records once the two applications have notified.
     "xfconf-query -c xfce4-notifyd -p /applications/known_applications -n -a "
     "-t string -s Noisy -t string -s Mail",
     "xfconf-query -c xfce4-notifyd -p /applications/muted_applications || echo none",
     "Value is an array with 1 items:\n\nNoisy\n",
     "none\n",
     "xfce4-notifyd-config "},
    {"Kde",
     "KDE",
     {"kreadconfig5", "kwriteconfig5"},
     {},
     "",
     "kreadconfig5 --file plasmanotifyrc --group Applications --group org.example.Noisy "
     "--key ShowPopups --default unset",
     "false\n",
     "true\n",
     "systemsettings kcm_notifications"},
};

// Every settings program the sheet's button may start.
const char* settingsPrograms[] = {"gnome-control-center", "systemsettings", "xfce4-notifyd-config"};

class SheetOnRealStores : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        const Desktop& d = GetParam();
        std::vector<std::string> programs{"dbus-run-session"};
        programs.insert(programs.end(), d.tools.begin(), d.tools.end());
        if (const auto missing = testsupport::requirePrograms(programs))
            GTEST_SKIP() << *missing;
        for (const auto& file : d.daemons)
            if (!std::filesystem::exists(file))
                GTEST_SKIP() << "needs " << file << " (not installed)";

        std::filesystem::permissions(root.make("run"), std::filesystem::perms::owner_all);
        root.make("home/.config");
        // Only the tools the session needs: no settings program can be found by accident.
        root.make("tools");
        // `true` is what the test's desktop entries run: GIO lists no entry whose
        // program is not on the PATH.
        for (const char* tool : {"sh", "true", "dbus-daemon", "gsettings", "xfconf-query",
                                 "kreadconfig5", "kwriteconfig5"}) {
            const QString found = QStandardPaths::findExecutable(QString::fromUtf8(tool));
            if (!found.isEmpty())
                std::filesystem::create_symlink(found.toStdString(), root.path() / "tools" / tool);
        }
        root.write("home/.local/share/applications/org.example.Noisy.desktop",
                   "[Desktop Entry]\nType=Application\nName=Noisy\nExec=true\n"
                   "X-GNOME-UsesNotifications=true\n");
        root.write("home/.local/share/applications/org.example.Mail.desktop",
                   "[Desktop Entry]\nType=Application\nName=Mail\nExec=true\n"
                   "X-GNOME-UsesNotifications=true\n");
        testsupport::insertHomeEnvironment(env, root.path(), path("tools"),
                                           QString::fromUtf8(d.currentDesktop));
    }

    QString path(const std::string& relative) const {
        return QString::fromStdString((root.path() / relative).string());
    }
    // Puts stand-ins for every settings program first on the PATH; each records its start.
    void installStandIns() {
        for (const char* program : settingsPrograms) {
            const auto p = root.write("stand-ins/" + std::string(program),
                                      "#!/bin/sh\necho \"$0 $*\" >> " + log().string() + "\n");
            chmod(p.c_str(), 0755);
        }
        env.insert("PATH", path("stand-ins") + ":" + path("tools"));
    }
    std::filesystem::path log() const { return root.path() / "started.log"; }
    std::string started() const {
        std::ifstream in(log());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The session: setup, the sheet, then the desktop's own read-back of Noisy's switch.
    // The sheet's lines, and the read-back after a "readback:" line.
    std::string session(const QString& sheetArguments) const {
        const Desktop& d = GetParam();
        const QString script = QString::fromUtf8(d.setup) + QStringLiteral(" >/dev/null; \"") +
                               QStringLiteral(SHEET_STORE_PROBE) + QStringLiteral("\" ") +
                               sheetArguments + QStringLiteral("; echo readback:; ") +
                               QString::fromUtf8(d.readBack) + QStringLiteral(" 2>/dev/null");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")),
                      {QStringLiteral("--"), path("tools/sh"), QStringLiteral("-c"), script});
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return "timed out";
        }
        return process.readAllStandardOutput().toStdString();
    }

    testsupport::TempDir root{"pelmora-sheet"};
    QProcessEnvironment env;
};

TEST_P(SheetOnRealStores, ReadsAndSwitchesWithoutAnySettingsProgram) {
    const Desktop& d = GetParam();
    const std::string out = session(QStringLiteral("off Noisy"));
    EXPECT_EQ(out, "rows: Mail、允许通知|Noisy、允许通知\n"
                   "message: 已确认关闭 Noisy 的系统通知。\n"
                   "rows: Mail、允许通知|Noisy、已关闭\n"
                   "readback:\n" +
                       std::string(d.storedOff));
}

TEST_P(SheetOnRealStores, AStandInSettingsProgramStartsOnlyFromTheButton) {
    const Desktop& d = GetParam();
    installStandIns();
    std::string out = session(QStringLiteral("off Noisy"));
    EXPECT_EQ(out.substr(out.find("message:")), "message: 已确认关闭 Noisy 的系统通知。\n"
                                                "rows: Mail、允许通知|Noisy、已关闭\n"
                                                "readback:\n" +
                                                    std::string(d.storedOff));
    out = session(QStringLiteral("on Noisy --press-open"));
    EXPECT_EQ(out.substr(out.find("message:")), "message: 已确认开启 Noisy 的系统通知。\n"
                                                "rows: Mail、允许通知|Noisy、允许通知\n"
                                                "opened: 1\n"
                                                "readback:\n" +
                                                    std::string(d.storedOn));
    // Started once, by the button, and by nothing before it.
    std::string log;
    for (int i = 0; i < 50 && (log = started()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log, path("stand-ins/").toStdString() + d.settingsProgram + "\n");
}

INSTANTIATE_TEST_SUITE_P(Desktops, SheetOnRealStores, ::testing::ValuesIn(desktops),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
