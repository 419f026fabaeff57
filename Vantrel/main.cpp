// vantrel: the process monitor. Without arguments it opens its window; `--snapshot`
// prints the process table without any window (and without a GUI application object,
// so it runs without a display).

#include "Vantrel/ProcessWindow.h"
#include "Vantrel/SnapshotCommand.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--snapshot")
        return vantrel::runSnapshot(arguments, std::cout, std::cerr);
    if (arguments.empty()) {
        QApplication app(argc, argv);
        return vantrel::runWindow(app);
    }
    std::cerr << "usage: vantrel [--snapshot [--interval SECONDS] [--json]]\n";
    return 2;
}
