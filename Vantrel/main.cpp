// vantrel: the process monitor. `--snapshot` prints the process table without any
// window (and without a GUI application object, so it runs without a display).

#include "Vantrel/SnapshotCommand.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--snapshot")
        return vantrel::runSnapshot(arguments, std::cout, std::cerr);
    std::cerr
        << "vantrel: the window is not built yet; use --snapshot [--interval SECONDS] [--json]\n";
    return 2;
}
