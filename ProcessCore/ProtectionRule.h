// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The protection rule: which processes the user may end. The sampler marks each row
// with it, and the actions apply it again to a fresh reading just before they signal.

#include "platform/ProcessSource.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace processcore {

// The programs that belong to the system or to the running session and are never
// ended, in one table. A folder entry matches an executable anywhere below it, by plain
// comparison of bytes at the start of the path ("/usr/local/sbin/x" matches none). A
// file name entry matches the session's own components wherever they are installed:
// ending the user's systemd, the bus or the X server or compositor ends the session.
// "/usr/bin/" and "/bin/" are not protected: on Linux they hold nearly every program
// a user runs, and a runaway script there must be endable.
struct ProtectedProgram {
    enum class Match { folder, fileName };
    Match match;
    std::string_view text;
};

inline constexpr std::array<ProtectedProgram, 22> protectedPrograms = {{
    {ProtectedProgram::Match::folder, "/usr/libexec/"},
    {ProtectedProgram::Match::folder, "/usr/sbin/"},
    {ProtectedProgram::Match::folder, "/sbin/"},
    {ProtectedProgram::Match::folder, "/usr/lib/systemd/"},
    {ProtectedProgram::Match::folder, "/lib/systemd/"},
    {ProtectedProgram::Match::folder, "/usr/lib/xorg/"},
    {ProtectedProgram::Match::fileName, "Xorg"},
    {ProtectedProgram::Match::fileName, "Xwayland"},
    {ProtectedProgram::Match::fileName, "gnome-session-binary"},
    {ProtectedProgram::Match::fileName, "ksmserver"},
    {ProtectedProgram::Match::fileName, "xfce4-session"},
    {ProtectedProgram::Match::fileName, "lxsession"},
    {ProtectedProgram::Match::fileName, "gnome-shell"},
    {ProtectedProgram::Match::fileName, "kwin_x11"},
    {ProtectedProgram::Match::fileName, "kwin_wayland"},
    {ProtectedProgram::Match::fileName, "plasmashell"},
    {ProtectedProgram::Match::fileName, "xfwm4"},
    {ProtectedProgram::Match::fileName, "mutter"},
    {ProtectedProgram::Match::fileName, "dbus-daemon"},
    {ProtectedProgram::Match::fileName, "dbus-broker"},
    {ProtectedProgram::Match::fileName, "dbus-broker-launch"},
    {ProtectedProgram::Match::fileName, "systemd"},
}};

// Whether the executable at `path` (the kernel's bytes) is one of protectedPrograms. A
// program whose file was replaced while it runs (a package update) reads as
// "<path> (deleted)"; its file name is taken without that suffix.
bool isProtectedProgram(std::string_view path);

// The caller's own process, its readable ancestors and the first ancestor that could
// not be read; never pid 1 or 0. Built afresh for every decision, since ancestors come
// and go.
std::unordered_set<std::int32_t> ownAncestry(const platform::ProcessSource& source);

// What is never ended, by who it is rather than by its program: ownAncestry(), and the
// components of the session by their role (ProcessSource::sessionComponents()).
std::unordered_set<std::int32_t> untouchable(const platform::ProcessSource& source);

// Whether the user may end a process read as `info` with executable `path` (the
// kernel's bytes): not pid 0 or 1, not the caller or its ancestors, an absolute path
// that is not a protected program, all three user ids the current user's, neither a kernel thread
// nor set-id.
bool canEnd(const platform::ProcessInfo& info, std::string_view path,
            const std::unordered_set<std::int32_t>& ancestry, std::uint32_t currentUid);

} // namespace processcore
