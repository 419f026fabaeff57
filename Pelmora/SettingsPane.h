// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SettingsPane: the three settings pages that the system notification window links to,
// opened through platform::Workspace::openSettingsPane. On Linux the first two land on
// the desktop's notification settings; the accessibility grant has no page there.

#include "platform/Workspace.h"

#include <string_view>

namespace pelmora::SettingsPane {

// Opened by its own button, and before every operation on a settings application that
// must show first (never on Linux, whose client drives the desktop's store itself).
inline constexpr std::string_view notifications = platform::SettingsLinks::notifications;
inline constexpr std::string_view focus = platform::SettingsLinks::focus;
// The list of programs allowed to use the accessibility interface.
inline constexpr std::string_view accessibility = platform::SettingsLinks::accessibility;

} // namespace pelmora::SettingsPane
