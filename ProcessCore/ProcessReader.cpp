#include "ProcessCore/ProcessReader.h"

#include <cstddef>
#include <limits>

namespace processcore {

namespace {

// Appends U+FFFD.
void appendReplacement(std::string& out) {
    out += "\xEF\xBF\xBD";
}

} // namespace

std::string decodeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out += char(b0);
            ++i;
            continue;
        }
        // The well-formed sequences: the lead byte fixes the length and the range of the
        // second byte; the others are 80..BF. An ill-formed sequence is replaced by one
        // U+FFFD per maximal prefix that could have started a valid one.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0)
                low = 0xA0;
            if (b0 == 0xED)
                high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0)
                low = 0x90;
            if (b0 == 0xF4)
                high = 0x8F;
        }
        if (length == 0) {
            appendReplacement(out);
            ++i;
            continue;
        }
        std::size_t k = 1;
        while (k < length && i + k < n) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi)
                break;
            ++k;
        }
        if (k == length)
            out.append(bytes.substr(i, length));
        else
            appendReplacement(out);
        i += k;
    }
    return out;
}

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
                            std::uint32_t uid, const EarlierReading* earlier) {
    // Another user's process is told apart by the owner of its entry alone, so a table
    // full of other users' processes costs one look each.
    if (!earlier) {
        const auto owner = source.owner(pid);
        if (!owner || *owner != uid)
            return std::nullopt;
    }
    auto record = source.read(pid, earlier == nullptr);
    if (!record)
        return std::nullopt;
    const platform::ProcessInfo& info = record->info;
    if (info.uid != uid || info.ruid != uid || (info.flags & platform::processFlagExiting) != 0)
        return std::nullopt;

    Reading reading;
    reading.info = info;
    reading.layout = record->layout;
    if (!earlier) {
        reading.path = decodeUtf8(record->path);
    } else if (record->layout.known() && earlier->layout == record->layout &&
               earlier->id ==
                   ProcessIdentity{info.pid, info.startSeconds, info.startMicroseconds}) {
        reading.path = std::string(earlier->path);
    } else {
        reading.path = decodeUtf8(source.executablePath(pid));
    }
    reading.name = decodeUtf8(info.comm.substr(0, info.comm.find('\0')).substr(0, 16));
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

std::unordered_set<std::int32_t> ownAncestry(const platform::ProcessSource& source) {
    std::unordered_set<std::int32_t> set;
    std::int32_t p = source.currentPid();
    while (p >= 2 && !set.contains(p)) {
        set.insert(p);
        const auto reading = ProcessReader::read(source, p);
        if (!reading)
            break;
        p = reading->info.ppid;
    }
    return set;
}

bool canEnd(const platform::ProcessInfo& info, std::string_view path,
            const std::unordered_set<std::int32_t>& ancestry, std::uint32_t currentUid) {
    if (info.pid < 2)
        return false;
    if (ancestry.contains(info.pid))
        return false;
    if (path.empty() || path.front() != '/')
        return false;
    for (const auto prefix : protectedPathPrefixes)
        if (path.starts_with(prefix))
            return false;
    if (info.uid != currentUid || info.ruid != currentUid || info.svuid != currentUid)
        return false;
    return (info.flags & (platform::processFlagSystem | platform::processFlagSetId)) == 0;
}

} // namespace processcore
