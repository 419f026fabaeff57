#pragma once
// The entry of the notification application: a one-shot JSON dump of everything the
// event streams hold ("--dump-json"), or the application's main window (no arguments,
// or "--ui-smoke-test").

#include "notification-core/BiomeReader.h"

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

    // Whether any argument is exactly "--dump-json" (the others are ignored then).
    static bool isDumpRequested(const std::vector<std::string>& arguments);

    // Whether any argument is exactly "--ui-smoke-test".
    static bool isSmokeTestRequested(const std::vector<std::string>& arguments);

    // The dump mode: reads the streams once and writes the dump to `out` (status 0),
    // or "dump failed: <description>" to `err` (status 1), also when writing or flushing
    // `out` fails (the description is then the system's text for the error). Each symbolic
    // link skipped in a stream folder is named on `err` ("已跳过符号链接：<path>"), and the
    // status stays 0. Creates no Qt
    // application object and needs no display.
    static int runDump(const BiomeReader::Environment& environment, std::FILE* out, std::FILE* err);

    // The dump's text: {"count", "records", "uuidMapCount"} indented, keys sorted,
    // timestamps in UTC without fractional seconds. No final line feed.
    static std::string dumpText(const StreamEvents& streams);
};

} // namespace pelmora
