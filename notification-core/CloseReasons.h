// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The closes the recorder keeps beside the two event streams, in
// "<data folder>/Pelmora/streams/Notification.Closed/local": for every notification the
// service closed, its UUID, its application's key, the reason the service gave
// (NotificationClosed: 1 expired, 2 dismissed by the user, 3 closed by the application,
// 4 undefined) and the time. The reader of the event streams never opens this folder.

#include "platform/FileAccess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

struct CloseRecord {
    std::string uuid;
    std::string key;
    std::uint64_t reason = 0;
    double time = 0; // seconds since 1970
    bool operator==(const CloseRecord&) const = default;
};

// Every close in the folder's files, in file-name (time) order; empty when the folder is
// missing or unreadable. Records without a UUID or a reason are skipped.
std::vector<CloseRecord> readCloses(const platform::FileAccess& files,
                                    const std::string& dataFolder);

} // namespace pelmora
