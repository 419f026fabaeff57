// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The current user's well-known folders.
//
// Paths are bytes, as the file system gives them; they need not be UTF-8. The Linux
// implementation reads $HOME (the password database when it is unset or empty) and
// $XDG_DATA_HOME and $XDG_CONFIG_HOME on every call.

#include <string>

namespace platform {

// The user's home folder, without a trailing "/".
std::string homeFolder();
// Where applications keep their data for this user: $XDG_DATA_HOME, by default
// ~/.local/share (the role of the Application Support folder).
std::string applicationDataFolder();
// Where this user's configuration lives: $XDG_CONFIG_HOME, by default ~/.config (the
// session's autostart entries are in its "autostart" folder).
std::string configFolder();

} // namespace platform
