// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ProcessActions.h"

#include "ProcessCore/ProcessSampler.h"
#include "testsupport/ManualTime.h"
#include "testsupport/fakes/FakeProcessSource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using processcore::ProcessActionError;
using processcore::ProcessRow;
using processcore::testing::FakeProcessSource;
namespace ProcessActions = processcore::ProcessActions;
using Kind = ProcessActionError::Kind;

namespace {

// The sampler runs as 500 under 400; the row to end is 42.
struct World {
    // 500 is the monitor's own pid in this fake. The source is shared, so a test can change it
    // after a row was taken and so play a process that changes behind the user's back.
    std::shared_ptr<FakeProcessSource> source = std::make_shared<FakeProcessSource>(500);

    // The parents run from 500 to 400 to 1. 42 is a sibling of the monitor under 400, not an
    // ancestor, and therefore may be ended.
    World() {
        source->add(FakeProcessSource::process(400, 1, "/usr/local/bin/fish"));
        source->add(FakeProcessSource::process(500, 400, "/opt/vantrel/vantrel"));
        source->add(FakeProcessSource::process(42, 400, "/usr/local/bin/worker"));
    }
    // Samples anew with a fresh sampler, so the row shows the source as it is now. A missing pid
    // fails the test and gives an empty row instead of stopping it.
    ProcessRow row(std::int32_t pid) {
        processcore::ProcessSampler sampler(source, std::make_shared<testsupport::ManualTime>());
        for (const auto& r : sampler.sample({}).rows)
            if (r.pid() == pid)
                return r;
        ADD_FAILURE() << "no row for " << pid;
        return {};
    }
};

// change runs after the row was taken and may alter the source, the row or neither. An empty
// expected means that the verification passes.
struct VerifyCase {
    const char* name;
    std::function<void(FakeProcessSource&, ProcessRow&)> change;
    std::optional<Kind> expected;
};

class Verify : public ::testing::TestWithParam<VerifyCase> {};

void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

TEST_P(Verify, ChecksIdentityThenTheRowThenTheFreshReading) {
    World w;
    ProcessRow row = w.row(42);
    ASSERT_TRUE(row.canEnd);
    GetParam().change(*w.source, row);
    const auto failure = ProcessActions::verify(*w.source, row);
    // Only the kind is compared, or its absence; the wording of the errors has its own test.
    EXPECT_EQ(failure ? std::optional(failure->kind()) : std::nullopt, GetParam().expected);
    // A failed verification is what signal() reports too, and nothing is sent.
    EXPECT_EQ(ProcessActions::signal(*w.source, row, false), failure);
    // A passed verification leads to exactly one signal, a failed one to none.
    EXPECT_EQ(w.source->signals().size(), failure ? 0u : 1u);
}

// Two refusals are told apart: changed, when the process of the row is gone or has become another,
// and protected, when it is still the same but must not be ended.
INSTANTIATE_TEST_SUITE_P(
    Cases, Verify,
    ::testing::Values(
        VerifyCase{"unchanged", [](FakeProcessSource&, ProcessRow&) {}, std::nullopt},
        VerifyCase{"exited", [](FakeProcessSource& s, ProcessRow&) { s.remove(42); },
                   Kind::changed},
        VerifyCase{"pidReused",
                   [](FakeProcessSource& s, ProcessRow&) {
                       // Pid, parent and program all match; only the start time, five seconds
                       // later, gives the newcomer away.
                       auto fresh = FakeProcessSource::process(42, 400, "/usr/local/bin/worker");
                       fresh.info.startSeconds += 5;
                       s.add(fresh);
                   },
                   Kind::changed},
        VerifyCase{"programReplaced",
                   [](FakeProcessSource& s, ProcessRow&) {
                       s.update(42, [](auto& r) { r.path = "/usr/local/bin/other"; });
                   },
                   Kind::changed},
        VerifyCase{"nowAnotherUsers",
                   [](FakeProcessSource& s, ProcessRow&) {
                       // All three user ids move together, so the process now belongs wholly to
                       // someone else and counts as changed. In savedUserChanged below only the
                       // saved id moves, and the answer is protected.
                       s.update(42, [](auto& r) { r.info.uid = r.info.ruid = r.info.svuid = 0; });
                   },
                   Kind::changed},
        VerifyCase{"exiting",
                   [](FakeProcessSource& s, ProcessRow&) {
                       // A process on its way out still has an entry in the table, but it is
                       // treated like one that has gone.
                       s.update(42, [](auto& r) { r.info.flags |= platform::processFlagExiting; });
                   },
                   Kind::changed},
        VerifyCase{"rowNotEndable", [](FakeProcessSource&, ProcessRow& row) { row.canEnd = false; },
                   Kind::protected_},
        VerifyCase{"becameSetId",
                   [](FakeProcessSource& s, ProcessRow&) {
                       s.update(42, [](auto& r) { r.info.flags |= platform::processFlagSetId; });
                   },
                   Kind::protected_},
        VerifyCase{"savedUserChanged",
                   [](FakeProcessSource& s, ProcessRow&) {
                       s.update(42, [](auto& r) { r.info.svuid = 0; });
                   },
                   Kind::protected_},
        // The process now runs under the monitor itself: it has become an ancestor.
        VerifyCase{"becameAnAncestor",
                   [](FakeProcessSource& s, ProcessRow&) {
                       // The chain now runs 500, 400, 42, although nothing in the entry of 42
                       // itself changed. The ancestors must therefore be read afresh, not taken
                       // from the row.
                       s.update(400, [](auto& r) { r.info.ppid = 42; });
                   },
                   Kind::protected_}),
    [](const auto& info) { return std::string(info.param.name); });

// Two paths that differ only in bytes that are not UTF-8 look the same once repaired
// for display; a process that went from one to the other runs another program.
TEST(ProcessActions, PathsAreComparedAsTheKernelsBytes) {
    // Neither 0xFF nor 0xFE can occur in UTF-8, so the display path looks the same for both, while
    // rawPath keeps the byte.
    World w;
    w.source->add(FakeProcessSource::process(43, 400, "/opt/\xFFtool"));
    const ProcessRow row = w.row(43);
    ASSERT_TRUE(row.canEnd);
    EXPECT_EQ(row.rawPath, "/opt/\xFFtool");
    w.source->update(43, [](auto& r) { r.path = "/opt/\xFEtool"; });
    // Confirms the premise: the display paths are equal, so the refusal below can only come from
    // the raw bytes.
    EXPECT_EQ(w.row(43).path, row.path);
    EXPECT_EQ(ProcessActions::signal(*w.source, row, false), ProcessActionError::changed());
    EXPECT_FALSE(ProcessActions::isAlive(*w.source, row));
    EXPECT_TRUE(w.source->signals().empty());
}

TEST(ProcessActions, SignalSendsTerminateOrKillThroughAHandle) {
    World w;
    const ProcessRow row = w.row(42);
    EXPECT_EQ(ProcessActions::signal(*w.source, row, false), std::nullopt);
    EXPECT_EQ(ProcessActions::signal(*w.source, row, true), std::nullopt);
    const auto start = row.id.startSeconds;
    // The fake records the start time with each signal, so the comparison covers which process was
    // hit, not just its pid.
    EXPECT_EQ(w.source->signals(), (std::vector<FakeProcessSource::SentSignal>{
                                       {42, start, platform::ProcessSignal::terminate},
                                       {42, start, platform::ProcessSignal::kill}}));
}

TEST(ProcessActions, APidReusedAfterTheHandleWasTakenIsNeverHit) {
    World w;
    const ProcessRow row = w.row(42);
    // Right after the handle is taken, the process ends and a newcomer takes its pid with
    // the same program and, within one clock tick, the same start time: the check
    // cannot tell them apart, the handle can.
    w.source->setAfterOpen([](FakeProcessSource& s) {
        // The hook removes itself first, so the swap happens only once, however many handles are
        // opened later.
        s.setAfterOpen(nullptr);
        s.remove(42);
        s.add(FakeProcessSource::process(42, 400, "/usr/local/bin/worker"));
    });
    EXPECT_EQ(ProcessActions::verify(*w.source, row), std::nullopt);
    // The handle still refers to the process that ended, so sending through it fails, and the
    // newcomer with pid 42 gets nothing.
    EXPECT_EQ(ProcessActions::signal(*w.source, row, true), ProcessActionError::changed());
    EXPECT_TRUE(w.source->signals().empty());
}

namespace {

// openError strikes when the handle is taken, sendError when the signal is sent through it; 0 lets
// that step succeed.
struct ErrorCase {
    const char* name;
    int openError;
    int sendError;
    std::optional<ProcessActionError> expected;
};

class SignalErrors : public ::testing::TestWithParam<ErrorCase> {};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds the expected text with strerror, as the message carries the system's own wording for the
// error.
std::string failed(int error) {
    return std::string("发送退出信号失败：") + std::strerror(error);
}

} // namespace

TEST_P(SignalErrors, MapTheSystemsAnswer) {
    World w;
    const ProcessRow row = w.row(42);
    w.source->setOpenError(GetParam().openError);
    w.source->setSendError(GetParam().sendError);
    EXPECT_EQ(ProcessActions::signal(*w.source, row, false), GetParam().expected);
    // No case may record a signal, which also rules out a fallback to a plain kill by pid when no
    // handle can be had.
    EXPECT_TRUE(w.source->signals().empty());
}

// ESRCH means at either step that the process has ended, so it maps to changed. The other errors
// leave it running and are passed on with the system's reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalErrors,
    ::testing::Values(
        ErrorCase{"goneBeforeTheHandle", ESRCH, 0, ProcessActionError::changed()},
        ErrorCase{"noHandleMeansNoSignal", EMFILE, 0, ProcessActionError::rejected(failed(EMFILE))},
        ErrorCase{"handlesUnsupported", ENOSYS, 0, ProcessActionError::rejected(failed(ENOSYS))},
        ErrorCase{"goneBeforeTheSignal", 0, ESRCH, ProcessActionError::changed()},
        ErrorCase{"permissionDenied", 0, EPERM, ProcessActionError::rejected(failed(EPERM))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessActions, ErrorsDescribeThemselvesInTheUsersWords) {
    EXPECT_EQ(ProcessActionError::protectedProcess().description(), "这个进程受保护，无法结束。");
    EXPECT_EQ(ProcessActionError::changed().description(),
              "这个进程已退出或身份已变化，请刷新后重试。");
    // The other two errors have fixed texts; a rejection shows just the text it was given.
    EXPECT_EQ(ProcessActionError::rejected("系统未接受退出请求。").description(),
              "系统未接受退出请求。");
}

TEST(ProcessActions, IsAliveOnlyForTheVeryProcessOfTheRow) {
    World w;
    const ProcessRow row = w.row(42);
    EXPECT_TRUE(ProcessActions::isAlive(*w.source, row));
    // The suffix alone makes the old row stop matching. After its program file is deleted, a
    // process needs a row from a new sample.
    w.source->update(42, [](auto& r) { r.path += " (deleted)"; });
    EXPECT_FALSE(ProcessActions::isAlive(*w.source, row));
    // The path is put back first, so the exiting flag is the only difference left to make the
    // answer false.
    w.source->update(42, [&](auto& r) {
        r.path = row.path;
        r.info.flags |= platform::processFlagExiting;
    });
    EXPECT_FALSE(ProcessActions::isAlive(*w.source, row));
    w.source->remove(42);
    EXPECT_FALSE(ProcessActions::isAlive(*w.source, row));
}
