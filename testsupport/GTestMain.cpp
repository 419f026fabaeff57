// SPDX-License-Identifier: GPL-3.0-or-later
// main() of every GoogleTest executable: the process gets a private home with a fixed
// language and time zone before any Qt object reads them, and a QCoreApplication so
// that Qt-backed platform pieces and event loops work.

#include "testsupport/CrashRuns.h"
#include "testsupport/PrivateHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstring>

namespace testsupport {

namespace {
bool stressedRun = false;
}

void setStressed(bool stressed) {
    stressedRun = stressed;
}

bool stressed() {
    return stressedRun;
}

} // namespace testsupport

int main(int argc, char** argv) {
    // --stress: the crash tests repeat many times (testsupport/CrashRuns.h).
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stress") == 0)
            testsupport::setStressed(true);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    testsupport::PrivateHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
