// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ProtectionRule.h"
#include "ProcessCore/ProcessReader.h"
#include "ProcessCore/ProcessSampler.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeProcessSource.h"

#include <gtest/gtest.h>

using processcore::testing::FakeProcessSource;

namespace {

// Serves both as the user handed to canEnd and as the default saved uid of a case, so a case that
// leaves svuid out cannot be refused for its ids.
constexpr std::uint32_t me = FakeProcessSource::defaultUid;

// The defaults describe a refusal: a case that gives just name, pid and path expects canEnd to be
// false, while one that expects true has to spell out svuid and flags first. For pids 300, 400 and
// 500 the path, svuid and flags go unused, because the test adds those records itself.
struct ProtectionCase {
    const char* name;
    std::int32_t pid;
    std::string path;
    std::uint32_t svuid = me;
    std::uint32_t flags = 0;
    bool expected = false;
};

// Instantiated suites carry a prefix (Cases/ProtectionRule), so the plain TESTs below can share
// this name without mixing two fixture classes in one suite.
class ProtectionRule : public ::testing::TestWithParam<ProtectionCase> {};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProtectionCase; otherwise a failure prints the raw bytes of the struct.
void PrintTo(const ProtectionCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

// The sampler runs as pid 500 under 400 under 300; 300's parent (200) cannot be read.
TEST_P(ProtectionRule, DecidesWhetherTheUserMayEndAProcess) {
    const ProtectionCase& c = GetParam();
    auto source = std::make_shared<FakeProcessSource>(500);
    source->add(FakeProcessSource::process(300, 200, "/usr/local/bin/launcher"));
    source->add(FakeProcessSource::process(400, 300, "/usr/local/bin/fish"));
    source->add(FakeProcessSource::process(500, 400, "/opt/vantrel/vantrel"));
    source->add(FakeProcessSource::process(200, 1, "/usr/local/bin/root-owned", 0));
    // The ancestors must keep the parents given above. Adding pid 400 here, for example, would
    // make it its own parent and cut the chain to 300.
    if (c.pid != 300 && c.pid != 400 && c.pid != 500) {
        auto record = FakeProcessSource::process(c.pid, 400, c.path);
        // Just the saved uid and the flags are overwritten; the other ids stay as process() set
        // them, so the process is still listed and its row can be checked.
        record.info.svuid = c.svuid;
        record.info.flags = c.flags;
        source->add(record);
    }
    // One sample is enough: unlike the CPU figure, canEnd needs no earlier sample to compare with.
    processcore::ProcessSampler sampler(source, std::make_shared<testsupport::ManualTime>());
    const auto snapshot = sampler.sample({});
    // Points into snapshot.rows, so the snapshot has to outlive it.
    const processcore::ProcessRow* row = nullptr;
    for (const auto& r : snapshot.rows)
        if (r.pid() == c.pid)
            row = &r;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->canEnd, c.expected);

    // The rule the actions apply again on fresh data agrees with the sampler's.
    const auto reading = processcore::ProcessReader::read(*source, c.pid);
    ASSERT_TRUE(reading);
    EXPECT_EQ(
        processcore::canEnd(reading->info, reading->rawPath, processcore::ownAncestry(*source), me),
        c.expected);
}

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectionRule,
    ::testing::Values(
        ProtectionCase{"ordinaryProgram", 42, "/usr/local/bin/tool", me, 0, true},
        ProtectionCase{"applicationBundle", 42, "/Applications/A.app/Contents/MacOS/A", me, 0,
                       true},
        ProtectionCase{"homeFolderProgram", 42, "/home/u/.local/bin/x", me, 0, true},
        ProtectionCase{"itself", 500, "/opt/vantrel/vantrel"},
        ProtectionCase{"itsShell", 400, "/usr/local/bin/fish"},
        ProtectionCase{"lastReadableAncestor", 300, "/usr/local/bin/launcher"},
        ProtectionCase{"emptyPath", 42, ""}, ProtectionCase{"relativePath", 42, "bin/tool"},
        ProtectionCase{"libexec", 42, "/usr/libexec/x"},
        ProtectionCase{"usrSbin", 42, "/usr/sbin/x"}, ProtectionCase{"sbin", 42, "/sbin/x"},
        ProtectionCase{"userSystemd", 42, "/usr/lib/systemd/systemd-x"},
        ProtectionCase{"libSystemd", 42, "/lib/systemd/systemd-x"},
        ProtectionCase{"xServer", 42, "/usr/lib/xorg/x"},
        // Where nearly every program a user runs lives: a runaway script can be ended.
        ProtectionCase{"usrBinScript", 42, "/usr/bin/python3", me, 0, true},
        ProtectionCase{"binShell", 42, "/bin/bash", me, 0, true},
        ProtectionCase{"usrLocalSbin", 42, "/usr/local/sbin/x", me, 0, true},
        ProtectionCase{"prefixNeedsItsSlash", 42, "/usr/sbinaries/x", me, 0, true},
        // The session's components, wherever they are installed.
        ProtectionCase{"sessionInUsrBin", 42, "/usr/bin/gnome-shell"},
        ProtectionCase{"sessionElsewhere", 42, "/opt/kde/bin/kwin_wayland"},
        ProtectionCase{"sessionUpdatedWhileRunning", 42, "/usr/bin/plasmashell (deleted)"},
        ProtectionCase{"userSystemdInstance", 42, "/usr/bin/systemd"},
        ProtectionCase{"nameMustMatchWhole", 42, "/usr/bin/Xorg-helper", me, 0, true},
        ProtectionCase{"nameIsCaseSensitive", 42, "/usr/bin/xorg", me, 0, true},
        ProtectionCase{"folderNamedLikeAComponent", 42, "/home/u/mutter/tool", me, 0, true},
        ProtectionCase{"savedUserDiffers", 42, "/usr/local/bin/tool", 0},
        ProtectionCase{"setId", 42, "/usr/local/bin/tool", me, platform::processFlagSetId},
        ProtectionCase{"kernelThread", 42, "/usr/local/bin/tool", me, platform::processFlagSystem}),
    [](const auto& info) { return std::string(info.param.name); });

// Every row of the table protects what it names, and only that: a folder the programs
// below it (not the folder's name elsewhere), a file name that name in any folder (not
// a longer name).
TEST(ProtectionRule, EachRowOfTheTableProtectsWhatItNames) {
    using Match = processcore::ProtectedProgram::Match;
    // Walks the real table, so a new row is covered here without a case of its own.
    for (const auto& entry : processcore::protectedPrograms) {
        const std::string text(entry.text);
        SCOPED_TRACE(text);
        // A folder counts only at the start of the path: with /usr/sbin/, /usr/sbin/tool is
        // protected and /home/u/usr/sbin/tool is not.
        if (entry.match == Match::folder) {
            EXPECT_TRUE(processcore::isProtectedProgram(text + "tool"));
            EXPECT_FALSE(processcore::isProtectedProgram("/home/u" + text + "tool"));
        } else {
            EXPECT_TRUE(processcore::isProtectedProgram("/home/u/bin/" + text));
            // Linux appends " (deleted)" to the executable's path once its file is unlinked or
            // replaced, as an update does; the name must still match then.
            EXPECT_TRUE(processcore::isProtectedProgram("/usr/bin/" + text + " (deleted)"));
            // This also means the table cannot hold both a name and the same name followed by 2.
            EXPECT_FALSE(processcore::isProtectedProgram("/home/u/bin/" + text + "2"));
            EXPECT_FALSE(processcore::isProtectedProgram("/home/u/" + text + "/tool"));
        }
    }
}

// Both calls share the info, the path, an empty ancestry and user 0, so the pid alone turns the
// refusal at 1 into the permission at 2.
TEST(ProtectionRule, PidsBelowTwoAreNeverEndable) {
    platform::ProcessInfo info;
    info.pid = 1;
    EXPECT_FALSE(processcore::canEnd(info, "/usr/local/bin/init", {}, 0));
    info.pid = 2;
    EXPECT_TRUE(processcore::canEnd(info, "/usr/local/bin/init", {}, 0));
}
