// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/StreamLocation.h"

namespace pelmora {

namespace {

// Builds stream folder paths by joining strings, without looking at the disk. Each root is a base
// folder followed by a fixed list of names, each behind a slash; the stream functions then add the
// stream's name and "/local".
template <std::size_t N>
std::string joined(std::string path, const std::array<const char*, N>& names) {
    for (const char* name : names) {
        path += '/';
        path += name;
    }
    return path;
}

} // namespace

std::string streamsRootIn(const std::string& dataFolder) {
    return joined(dataFolder, streamsRootNames);
}

std::string streamFolder(const std::string& dataFolder, std::string_view stream) {
    return streamsRootIn(dataFolder) + "/" + std::string(stream) + "/local";
}

std::string earlierStreamFolder(const std::string& home, std::string_view stream) {
    return joined(home, earlierStreamsRootNames) + "/" + std::string(stream) + "/local";
}

} // namespace pelmora
