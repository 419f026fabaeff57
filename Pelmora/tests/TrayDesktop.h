// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// main() of a Qt Test program that runs Pelmora as on a desktop: a private home, a private
// X display with a window manager, a tray host and a session bus, and a QApplication on
// it. Skips (exit 77) when a program the display needs is missing.
//
//     int main(int argc, char** argv) {
//         return pelmora::testing::runOnTrayDesktop(argc, argv, [](QApplication&) {
//             MyTest test;
//             return QTest::qExec(&test, argc, argv);
//         });
//     }

#include "testsupport/PrivateHome.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/XvfbSession.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>
#include <functional>

namespace pelmora::testing {

// `withTray` false: the same desktop without a tray host, for a test that starts its own.
inline int runOnTrayDesktop(int& argc, char** argv, const std::function<int(QApplication&)>& run,
                            bool withTray = true) {
    testsupport::PrivateHome home;
    const testsupport::XvfbSession::Options options{
        .windowManager = true, .tray = withTray, .dbus = true};
    if (const auto missing =
            testsupport::requirePrograms(testsupport::XvfbSession::programs(options))) {
        std::printf("SKIP: %s\n", missing->c_str());
        return 77; // CTest shows the test as skipped, not passed
    }
    testsupport::XvfbSession x(options);
    if (!x.ok()) {
        std::fprintf(stderr, "FAIL: no private X display: %s\n", x.error().c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt Quick's software renderer (here and in a program the test starts): the Mesa
    // driver it would load otherwise leaves allocations that a sanitizer build reports
    // after the driver is unloaded, where no suppression can name them.
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The tray host may take a moment to take its selection.
    if (withTray && !QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000))
        std::fprintf(stderr, "the tray host has not appeared\n");
    return run(app);
}

} // namespace pelmora::testing
