// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session's recorder lock: one recorder runs per session, and Pelmora tells the user
// whether one does (without a recorder no new notification reaches the archive).

#include <optional>
#include <string>

namespace pelmora {

// "$XDG_RUNTIME_DIR/pelmora-recorder.lock", or std::nullopt without a runtime folder.
std::optional<std::string> recorderLockPath();

// Whether a recorder of this session holds the lock. Never creates the lock file.
bool recorderIsRunning();

} // namespace pelmora
