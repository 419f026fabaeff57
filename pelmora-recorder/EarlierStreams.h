// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moving the stream files that an earlier version wrote under ~/Library/Biome/streams/
// restricted/<stream>/local to where the streams live now (StreamLocation.h), so that no
// history is lost. Pelmora and the recorder both call it at start, whichever comes
// first; both may run it at the same moment.
//
// Each file is moved by one rename that never replaces anything (renameat2 with
// RENAME_NOREPLACE): a file of the same name already in the new place keeps it, and the
// earlier file takes the first free name "<name>-1", "<name>-2"… beside it. A file that
// the other program moved first is simply gone. Afterwards the folders that the move
// emptied are removed, from "local" upwards; a folder still holding anything (a file
// that could not be moved, something else of the user's) stays with all it holds.
// Everything is opened from folder descriptors, one name at a time, without following
// a symbolic link below the home folder.

#include <cstddef>
#include <string>

namespace pelmora {

struct EarlierStreamsMove {
    std::size_t moved = 0; // files now in the new place
    std::size_t left = 0;  // files left where they were
    int error = 0;         // the errno that left the first of them behind
    bool operator==(const EarlierStreamsMove&) const = default;
};

EarlierStreamsMove moveEarlierStreams(const std::string& home, const std::string& dataFolder);

} // namespace pelmora
