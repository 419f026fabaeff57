#pragma once
// The current user's well-known folders.
//
// The Linux implementation reads $HOME (falling back to the password database) and the
// XDG base directories through Qt, which reads them once per process.

#include <string>

namespace platform {

// The user's home folder, without a trailing "/".
std::string homeFolder();
// Where applications keep their data for this user: $XDG_DATA_HOME, by default
// ~/.local/share (the role of the Application Support folder).
std::string applicationDataFolder();

} // namespace platform
