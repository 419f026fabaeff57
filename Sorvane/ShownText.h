// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sorvane shows names through the suite's one escaping of outside text (platform/ShownText.h),
// by the names it has always used.

#include "platform/ShownText.h"

namespace sorvane {

using platform::actsOnText;
using platform::codePoint;
using platform::shown;
using platform::shownCharacters;
using platform::shownPath;

} // namespace sorvane
