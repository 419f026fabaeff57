#pragma once
// The protection rule: which processes the user may end. The sampler marks each row
// with it, and the actions apply it again to a fresh reading just before they signal.

#include "platform/ProcessSource.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace processcore {

// Executables under these locations belong to the system and are never ended. Plain
// text comparison at the start of the path, so "/usr/local/bin/x" matches none. The
// last three are the Linux session's own components (ending the user's systemd or X
// server ends the whole session).
inline constexpr std::array<std::string_view, 9> protectedPathPrefixes = {
    "/System/", "/usr/libexec/",     "/usr/sbin/",    "/usr/bin/",     "/bin/",
    "/sbin/",   "/usr/lib/systemd/", "/lib/systemd/", "/usr/lib/xorg/"};

// The caller's own process, its readable ancestors and the first ancestor that could
// not be read; never pid 1 or 0. Built afresh for every decision, since ancestors come
// and go.
std::unordered_set<std::int32_t> ownAncestry(const platform::ProcessSource& source);

// Whether the user may end a process read as `info` with executable `path`: not pid 0
// or 1, not the caller or its ancestors, an absolute path outside the protected
// locations, all three user ids the current user's, neither a kernel thread nor set-id.
bool canEnd(const platform::ProcessInfo& info, std::string_view path,
            const std::unordered_set<std::int32_t>& ancestry, std::uint32_t currentUid);

} // namespace processcore
