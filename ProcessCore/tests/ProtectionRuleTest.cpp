#include "ProcessCore/ProtectionRule.h"
#include "ProcessCore/ProcessReader.h"
#include "ProcessCore/ProcessSampler.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeProcessSource.h"

#include <gtest/gtest.h>

using processcore::testing::FakeProcessSource;

namespace {

constexpr std::uint32_t me = FakeProcessSource::defaultUid;

struct ProtectionCase {
    const char* name;
    std::int32_t pid;
    std::string path;
    std::uint32_t svuid = me;
    std::uint32_t flags = 0;
    bool expected = false;
};

class ProtectionRule : public ::testing::TestWithParam<ProtectionCase> {};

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
    if (c.pid != 300 && c.pid != 400 && c.pid != 500) {
        auto record = FakeProcessSource::process(c.pid, 400, c.path);
        record.info.svuid = c.svuid;
        record.info.flags = c.flags;
        source->add(record);
    }
    processcore::ProcessSampler sampler(source, std::make_shared<testsupport::ManualTime>());
    const auto snapshot = sampler.sample({});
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
        processcore::canEnd(reading->info, reading->path, processcore::ownAncestry(*source), me),
        c.expected);
}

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
        ProtectionCase{"system", 42, "/System/Library/x"},
        ProtectionCase{"libexec", 42, "/usr/libexec/x"},
        ProtectionCase{"usrSbin", 42, "/usr/sbin/x"}, ProtectionCase{"usrBin", 42, "/usr/bin/x"},
        ProtectionCase{"bin", 42, "/bin/x"}, ProtectionCase{"sbin", 42, "/sbin/x"},
        ProtectionCase{"userSystemd", 42, "/usr/lib/systemd/systemd"},
        ProtectionCase{"libSystemd", 42, "/lib/systemd/systemd"},
        ProtectionCase{"xServer", 42, "/usr/lib/xorg/Xorg"},
        ProtectionCase{"prefixNeedsItsSlash", 42, "/usr/binaries/x", me, 0, true},
        ProtectionCase{"savedUserDiffers", 42, "/usr/local/bin/tool", 0},
        ProtectionCase{"setId", 42, "/usr/local/bin/tool", me, platform::processFlagSetId},
        ProtectionCase{"kernelThread", 42, "/usr/local/bin/tool", me, platform::processFlagSystem}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtectionRule, PidsBelowTwoAreNeverEndable) {
    platform::ProcessInfo info;
    info.pid = 1;
    EXPECT_FALSE(processcore::canEnd(info, "/usr/local/bin/init", {}, 0));
    info.pid = 2;
    EXPECT_TRUE(processcore::canEnd(info, "/usr/local/bin/init", {}, 0));
}
