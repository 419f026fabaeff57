// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's limit on open files. A process monitor keeps two files open per
// process so each refresh reads them without opening them again; the usual soft limit
// of 1,024 descriptors would cover only a few hundred processes. Everything in the
// program waits on descriptors with poll (Qt, libdbus, xcb), never with select, so
// descriptors above 1,024 are safe here. Programs started from here get the limit they
// would have had, since some of them still use select or close every descriptor up to
// the limit when they start.

namespace platform {

// Raises the soft limit on open files to the hard limit, remembering the soft limit
// it had. Call once, early, before other threads start.
void raiseOpenFileLimit();

// In a child between fork and exec: puts back the soft limit the program started
// with (nothing when it was never raised). Async-signal-safe.
void restoreOpenFileLimitInChild();

} // namespace platform
