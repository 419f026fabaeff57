// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Returning freed memory to the system.

namespace platform {

// Gives the heap's free memory back to the system (glibc keeps what was freed for the
// process's next allocations, page by page, until asked). Costs about a millisecond per
// 100 MB of heap; call after large frees, not routinely.
void returnFreedMemory();

} // namespace platform
