// vantrel: the process monitor. Without arguments it opens its window; `--snapshot`
// prints the process table without any window (and without a GUI application object,
// so it runs without a display).

#include "Vantrel/ProcessWindow.h"
#include "Vantrel/SnapshotCommand.h"
#include "packaging/ProgramIdentity.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* usageLine =
    "usage: vantrel [--snapshot [--interval SECONDS] [--json] [--by-app]]\n";

constexpr const char* helpText =
    "\n"
    "Without arguments, opens the process window (\"后台管理器\"): your processes with their\n"
    "CPU and memory use, a trend of the machine's CPU, and ending a chosen process safely.\n"
    "\n"
    "  --snapshot          print one sample of the process table, without a window\n"
    "  --interval SECONDS  seconds between the two samples a snapshot takes (default 1)\n"
    "  --json              print the snapshot as JSON\n"
    "  --by-app            list the applications with their totals, each above its processes\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0 success, 1 the window could not be opened, 2 bad command line.\n";

} // namespace

int main(int argc, char** argv) {
    kestrum::setProgramIdentity("vantrel");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << usageLine << helpText;
        return 0;
    }
    if (!arguments.empty() && arguments[0] == "--version") {
        std::cout << kestrum::versionText("vantrel");
        return 0;
    }
    if (!arguments.empty() && arguments[0] == "--snapshot")
        return vantrel::runSnapshot(arguments, std::cout, std::cerr);
    if (arguments.empty()) {
        QApplication app(argc, argv);
        return vantrel::runWindow(app);
    }
    std::cerr << usageLine;
    return 2;
}
