// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Expected<T>: an operation's value or its one Failure. An OrganizerError or a
// PlatformError converts to the Failure on return.

#include "organizer-core/OrganizerError.h"
#include "platform/Result.h"

namespace desktop {

template <class T> using Expected = platform::Result<T, Failure>;

} // namespace desktop
