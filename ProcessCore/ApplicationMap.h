// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sampler's application map, built from the desktop's running applications.

#include "ProcessCore/ProcessTypes.h"
#include "platform/RunningApplications.h"

#include <vector>

namespace processcore {

// Skips applications that have ended or whose pid is below 2. The name is the
// application's own, else its bundle's file name without extension, else "App"; the
// bundle location is passed on; a regular application is a foreground application. A
// later entry for the same pid replaces an earlier one.
ApplicationMap applicationMap(const std::vector<platform::RunningApplication>& applications);

} // namespace processcore
