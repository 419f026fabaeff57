// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The entry of the notification application: a one-shot JSON dump of everything the
// event streams hold ("--dump-json"), or the application's main window (no arguments,
// only Qt's own, or "--ui-smoke-test"). Anything else is refused with status 2 before a
// window or a bus connection is made.

#include "notification-core/BiomeReader.h"
#include "platform/CommandLine.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class PelmoraCLIAndAppEntry {
public:
    // Shows the archive in the main window without polling and without saving at exit.
    static constexpr std::string_view smokeTestFlag = "--ui-smoke-test";

    // Chooses the mode from the arguments and runs it; returns the exit status.
    static int main(int argc, char** argv);

    // What "--help" prints: every mode of the command line.
    static std::string helpText();

    // What the arguments (without the program's name) ask for.
    struct Invocation {
        enum class Mode { window, dump, help, version };
        Mode mode = Mode::window;
        bool uiSmokeTest = false; // the window without polling or saving
        bool operator==(const Invocation&) const = default;
    };
    // Help wins over the version, the version over the dump, the dump over the window.
    // "--system-notifications" is its own command and comes first when given.
    static platform::Result<Invocation, platform::cli::Problem>
    parseArguments(const std::vector<std::string>& arguments);

    // The dump mode: reads the streams once and writes the dump to `out` as it is made
    // (status 0),
    // or "导出失败：<description>" to `err` (status 1), also when writing or flushing
    // `out` fails (the description is then the system's text for the error). Each symbolic
    // link skipped in a stream folder is named on `err` ("已跳过符号链接：<path>"), and the
    // status stays 0. Creates no Qt
    // application object and needs no display.
    static int runDump(const BiomeReader::Environment& environment, std::FILE* out, std::FILE* err);
};

} // namespace pelmora
