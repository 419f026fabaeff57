// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/FreedMemory.h"

#include <malloc.h>

namespace platform {

void returnFreedMemory() {
    ::malloc_trim(0);
}

} // namespace platform
