// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ProtectionRule.h"

#include "ProcessCore/ProcessReader.h"

namespace processcore {

// Decides which processes must not be ended, by who they are and by what they run. ownAncestry()
// climbs the parent links from the caller, and untouchable() adds the session's components.
// canEnd() takes such a set, asks isProtectedProgram() about the path and refuses at the first
// condition that fails.
std::unordered_set<std::int32_t> ownAncestry(const platform::ProcessSource& source) {
    std::unordered_set<std::int32_t> set;
    std::int32_t p = source.currentPid();
    while (p >= 2 && !set.contains(p)) {
        // Inserted before it is read, so an ancestor that cannot be read is still in the set when
        // the climb stops there. The contains() test ends a loop of parent links.
        set.insert(p);
        const auto reading = ProcessReader::read(source, p);
        if (!reading)
            break;
        p = reading->info.ppid;
    }
    return set;
}

std::unordered_set<std::int32_t> untouchable(const platform::ProcessSource& source) {
    auto set = ownAncestry(source);
    for (const std::int32_t pid : source.sessionComponents())
        set.insert(pid);
    return set;
}

bool isProtectedProgram(std::string_view path) {
    constexpr std::string_view deleted = " (deleted)";
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.ends_with(deleted))
        name.remove_suffix(deleted.size());
    for (const auto& entry : protectedPrograms) {
        const bool matches = entry.match == ProtectedProgram::Match::folder
                                 ? path.starts_with(entry.text)
                                 : name == entry.text;
        if (matches)
            return true;
    }
    return false;
}

bool canEnd(const platform::ProcessInfo& info, std::string_view path,
            const std::unordered_set<std::int32_t>& ancestry, std::uint32_t currentUid) {
    if (info.pid < 2)
        return false;
    if (ancestry.contains(info.pid))
        return false;
    if (path.empty() || path.front() != '/')
        return false;
    if (isProtectedProgram(path))
        return false;
    if (info.uid != currentUid || info.ruid != currentUid || info.svuid != currentUid)
        return false;
    return (info.flags & (platform::processFlagSystem | platform::processFlagSetId)) == 0;
}

} // namespace processcore
