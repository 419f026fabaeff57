// SPDX-License-Identifier: GPL-3.0-or-later
// sorvane: with a command it works headless (a QCoreApplication at most, so it runs
// without a display); without one (or with only Qt's own arguments) it opens the window
// "桌面整理器".

#include "Sorvane/CommandLine.h"
#include "Sorvane/DesktopWindow.h"
#include "Sorvane/SystemServices.h"
#include "packaging/ProgramIdentity.h"
#include "platform/CommandLine.h"
#include "platform/linux/DesktopPortal.h"

#include <QApplication>
#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    kestrum::setProgramIdentity("sorvane");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (platform::cli::windowArgumentsOnly(arguments)) {
        // The folder picker is a widget dialog: the window needs a QApplication; the
        // desktop portal's picker where the session has one.
        platform::usePortalFileDialogsWhereAvailable();
        QApplication app(argc, argv);
        return sorvane::runWindow(app);
    }
    // Taken before Qt sees the command line, so that no argument is ever Qt's.
    QCoreApplication app(argc, argv);
    const sorvane::SystemServices services;
    const desktop::Organizer organizer = services.organizer();
    const sorvane::CommandLineContext context{organizer, services.locale(),
                                              sorvane::SystemServices::desktopFolder(),
                                              sorvane::SystemServices::homeFolder()};
    return sorvane::runCommandLine(arguments, context, std::cout, std::cerr);
}
