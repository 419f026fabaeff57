// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The processes that hold the user's session together, found by their role (see
// ProcessSource::sessionComponents): the X server behind $DISPLAY and the owner of its
// window manager selection (LinuxRunningApplications' displayRoles), the process that
// listens on $WAYLAND_DISPLAY's socket (the compositor) and on the session bus's socket
// ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), each found through the
// socket's peer credentials, and the leaders of the sessions of this process and of
// the window manager.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Distinct pids, none below 2.
std::vector<std::int32_t> sessionComponentPids();

// The pid of the process that listens on the local socket at `path` ('@' first: an
// abstract name); std::nullopt when nothing answers there.
std::optional<std::int32_t> socketPeer(const std::string& path);

} // namespace platform
