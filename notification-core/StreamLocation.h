// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the notification event streams live: beside Pelmora's archive, in the user's
// data folder ($XDG_DATA_HOME, by default ~/.local/share):
//
//   <data folder>/Pelmora/streams/Notification.Delivery/local
//   <data folder>/Pelmora/streams/Notification.Usage/local
//
// The recorder writes there and Pelmora reads there; every program and test takes the
// path from streamFolder(). Earlier versions wrote under ~/Library/Biome/streams/
// restricted/<stream>/local; earlierStreamFolder() names that place for the move.

#include <array>
#include <string>
#include <string_view>

namespace pelmora {

// The folders from the data folder down to the streams, one name each.
inline constexpr std::array<const char*, 2> streamsRootNames = {"Pelmora", "streams"};
// The folders from the home folder down to where earlier versions kept the streams.
inline constexpr std::array<const char*, 4> earlierStreamsRootNames = {"Library", "Biome",
                                                                       "streams", "restricted"};

// "<dataFolder>/Pelmora/streams".
std::string streamsRootIn(const std::string& dataFolder);
// "<dataFolder>/Pelmora/streams/<stream>/local".
std::string streamFolder(const std::string& dataFolder, std::string_view stream);
// "<home>/Library/Biome/streams/restricted/<stream>/local".
std::string earlierStreamFolder(const std::string& home, std::string_view stream);

} // namespace pelmora
