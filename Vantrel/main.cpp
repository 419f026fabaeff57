// SPDX-License-Identifier: GPL-3.0-or-later
// vantrel: the process monitor. Without arguments (or with only Qt's own) it opens its
// window; `--snapshot` prints the process table without any window (and without a GUI
// application object, so it runs without a display).

#include "Vantrel/ProcessWindow.h"
#include "Vantrel/SnapshotCommand.h"
#include "packaging/ProgramIdentity.h"
#include "platform/CommandLine.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    kestrum::setProgramIdentity("vantrel");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (platform::cli::windowArgumentsOnly(arguments)) {
        QApplication app(argc, argv);
        return vantrel::runWindow(app);
    }
    return vantrel::runCommandLine(arguments, std::cout, std::cerr);
}
