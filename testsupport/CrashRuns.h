// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How often a crash test kills its program: a few times in every run, many times when
// the test executable is started with --stress (main() takes that flag off the command
// line before GoogleTest sees it).

namespace testsupport {

void setStressed(bool stressed);
bool stressed();

// `everyTime` normally, `underStress` with --stress.
inline int crashRuns(int everyTime, int underStress) {
    return stressed() ? underStress : everyTime;
}

} // namespace testsupport
