#include "Pelmora/PelmoraCLIAndAppEntry.h"

#include "Pelmora/PelmoraApplication.h"
#include "Pelmora/SystemNotificationsCommand.h"
#include "notification-core/RecordJson.h"
#include "platform/linux/LinuxAccessibilityClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelmora {

namespace {

// 0, or the errno of the write or flush that failed. The text mostly stays in the stream's
// buffer until the flush, so a full disk or a closed descriptor shows up only there.
int writeAll(std::FILE* stream, const std::string& text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0)
        return 0;
    return errno != 0 ? errno : EIO;
}

} // namespace

bool PelmoraCLIAndAppEntry::isDumpRequested(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--dump-json") != arguments.end();
}

bool PelmoraCLIAndAppEntry::isSmokeTestRequested(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), smokeTestFlag) != arguments.end();
}

std::string PelmoraCLIAndAppEntry::dumpText(const StreamEvents& streams) {
    std::string out;
    out.reserve(128 + streams.events.size() * 520);
    out += "{\n  \"count\": ";
    out += std::to_string(streams.events.size());
    out += ",\n  \"records\": ";
    if (streams.events.empty()) {
        out += "[]";
    } else {
        out += '[';
        bool first = true;
        for (const auto& r : streams.events) {
            out += first ? "\n    " : ",\n    ";
            first = false;
            recordjson::appendRecord(out, r, DatePrecision::WholeSeconds,
                                     platform::json::Style::Indented, 2);
        }
        out += "\n  ]";
    }
    out += ",\n  \"uuidMapCount\": ";
    out += std::to_string(streams.uuidToBundleID.size());
    out += "\n}";
    return out;
}

int PelmoraCLIAndAppEntry::runDump(const BiomeReader::Environment& environment, std::FILE* out,
                                   std::FILE* err) {
    auto result = BiomeReader::fetchAllEvents(environment);
    if (!result.ok()) {
        writeAll(err, "dump failed: " + result.error().localizedDescription() + "\n");
        return 1;
    }
    if (const int error = writeAll(out, dumpText(result.value()) + "\n")) {
        writeAll(err, std::string("dump failed: ") + std::strerror(error) + "\n");
        return 1;
    }
    return 0;
}

int PelmoraCLIAndAppEntry::main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!arguments.empty() && arguments.front() == SystemNotificationsCommand::flag)
        return SystemNotificationsCommand::run(
            {arguments.begin() + 1, arguments.end()},
            std::make_shared<platform::LinuxAccessibilityClient>(), stdout, stderr);
    if (isDumpRequested(arguments))
        return runDump(BiomeReader::systemEnvironment(), stdout, stderr);
    // Any other argument leaves the application mode as it is (Qt reads its own).
    return PelmoraApplication::run(argc, argv, isSmokeTestRequested(arguments));
}

} // namespace pelmora
