// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ProcessReader.h"

#include "platform/Utf8.h"

#include <cstddef>
#include <limits>

namespace processcore {

// Turns raw process records into Reading values that can be compared between samples and shown to
// the user. read() rejects by table owner first, then by user ids and the exiting flag, while
// refresh() rejects by pid and start time and carries the ids over from the earlier read. Both
// finish in readingOf(), which chooses where the CPU and memory figures come from. bundlePathOf()
// works on the path string alone: "/a/B.app/c" gives "/a/B.app".
std::optional<std::string> bundlePathOf(std::string_view executablePath) {
    const auto at = executablePath.find(".app/");
    if (at == std::string_view::npos)
        return std::nullopt;
    return std::string(executablePath.substr(0, at + 4));
}

namespace {

Reading readingOf(const platform::ProcessSource& source, platform::ProcessRecord&& record) {
    const platform::ProcessInfo& info = record.info;
    Reading reading;
    reading.info = info;
    // The repaired copy has to be made before the next line moves record.path away.
    reading.path = platform::utf8::repaired(record.path);
    reading.rawPath = std::move(record.path);
    // Cut at the first NUL, then to 16 bytes; without a NUL, find() gives npos and the first
    // substr keeps everything.
    reading.name =
        platform::utf8::repaired(info.comm.substr(0, info.comm.find('\0')).substr(0, 16));
    if (record.usage) {
        reading.cpu = record.usage->userTime + record.usage->systemTime;
        reading.memory = record.usage->physFootprint;
    } else {
        const platform::Timebase base = source.timebase();
        // A zero denominator leaves cpu at 0 instead of dividing by it. Otherwise 300 ticks at
        // 125/3 become 12500 ns.
        if (base.denom != 0) {
            const double ns = double(record.task.totalUser + record.task.totalSystem) *
                              double(base.numer) / double(base.denom);
            // Truncated, and kept within range: a double at or past 2^64 has no integer.
            reading.cpu = ns >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(ns);
        }
        reading.memory = record.task.residentSize;
    }
    return reading;
}

} // namespace

namespace ProcessReader {

std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid) {
    return read(source, pid, source.currentUid());
}

std::optional<Reading> read(const platform::ProcessSource& source, std::int32_t pid,
                            std::uint32_t uid, bool ownerChecked) {
    // Another user's process is told apart by the owner of its entry alone, so a table
    // full of other users' processes costs one look each.
    if (!ownerChecked) {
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
    return readingOf(source, std::move(*record));
}

std::optional<Reading> refresh(const platform::ProcessSource& source,
                               const platform::ProcessInfo& known) {
    auto record = source.refresh(known.pid, true);
    if (!record)
        return std::nullopt;
    platform::ProcessInfo& info = record->info;
    if (info.pid != known.pid || info.startSeconds != known.startSeconds ||
        info.startMicroseconds != known.startMicroseconds ||
        (info.flags & platform::processFlagExiting) != 0)
        return std::nullopt;
    info.uid = known.uid;
    info.ruid = known.ruid;
    info.svuid = known.svuid;
    // Only the set-id bit is carried over, and by OR, so the other flags stay as this refresh
    // reported them.
    info.flags |= known.flags & platform::processFlagSetId;
    return readingOf(source, std::move(*record));
}

} // namespace ProcessReader

} // namespace processcore
