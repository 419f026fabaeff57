// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The suite's one skip policy: a test that needs a display, a bus or a tool names the
// programs it runs, and skips, saying which are missing, when one is not on the PATH.
// Everything else it needs to start (a display that does not come up, a bus that does
// not answer) is a failure, not a skip.
//
//     if (const auto missing = testsupport::requirePrograms({"dbus-daemon", "gsettings"}))
//         GTEST_SKIP() << *missing;                  // Qt Test: QSKIP(missing->c_str())
//
// CTest shows such a test as skipped: GoogleTest's "[  SKIPPED ]" (gtest_discover_tests
// sets the pattern) and Qt Test's "SKIP" lines (suite_add_qtest sets it).

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// "needs Xvfb, openbox (not on the PATH)" when any of `programs` is missing, naming every
// missing one; std::nullopt when all are there.
std::optional<std::string> requirePrograms(const std::vector<std::string>& programs);

} // namespace testsupport
