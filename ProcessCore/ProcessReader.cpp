#include "ProcessCore/ProcessReader.h"

#include "platform/Utf8.h"

#include <cstddef>
#include <limits>

namespace processcore {

std::optional<std::string> bundlePathOf(std::string_view executablePath) {
    const auto at = executablePath.find(".app/");
    if (at == std::string_view::npos)
        return std::nullopt;
    return std::string(executablePath.substr(0, at + 4));
}

namespace ProcessReader {

std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid) {
    return read(source, pid, source.currentUid());
}

std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid,
                            std::uint32_t uid, bool readBefore) {
    // Another user's process is told apart by the owner of its entry alone, so a table
    // full of other users' processes costs one look each.
    if (!readBefore) {
        const auto owner = source.owner(pid);
        if (!owner || *owner != uid)
            return std::nullopt;
    }
    auto record = source.read(pid, true);
    if (!record)
        return std::nullopt;
    const platform::ProcessInfo& info = record->info;
    if (info.uid != uid || info.ruid != uid || (info.flags & platform::processFlagExiting) != 0)
        return std::nullopt;

    Reading reading;
    reading.info = info;
    reading.path = platform::utf8::repaired(record->path);
    reading.rawPath = std::move(record->path);
    reading.name =
        platform::utf8::repaired(info.comm.substr(0, info.comm.find('\0')).substr(0, 16));
    if (record->usage) {
        reading.cpu = record->usage->userTime + record->usage->systemTime;
        reading.memory = record->usage->physFootprint;
    } else {
        const platform::Timebase base = source.timebase();
        if (base.denom != 0) {
            const double ns = double(record->task.totalUser + record->task.totalSystem) *
                              double(base.numer) / double(base.denom);
            // Truncated, and kept within range: a double at or past 2^64 has no integer.
            reading.cpu = ns >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(ns);
        }
        reading.memory = record->task.residentSize;
    }
    return reading;
}

} // namespace ProcessReader

} // namespace processcore
