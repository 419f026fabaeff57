// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/CloseReasons.h"

#include "notification-core/BiomeReader.h"
#include "notification-core/SegmentScanner.h"
#include "notification-core/StreamLocation.h"

#include <algorithm>

namespace pelmora {

// Reads the recorded closes back by listing one folder, sorting the names and running each file
// through the same segment scanner as the event streams. The callback given to the scanner picks
// values by field number and appends to one shared list, so the result follows file name and then
// position in the file. A file that gives a read error is passed over and the rest still count.
std::vector<CloseRecord> readCloses(const platform::FileAccess& files,
                                    const std::string& dataFolder) {
    const std::string folder = streamFolder(dataFolder, "Notification.Closed");
    auto names = files.listFolder(folder).names;
    std::sort(names.begin(), names.end());
    std::vector<CloseRecord> closes;
    for (const auto& name : names) {
        if (name.starts_with("."))
            continue; // a writer's temporary
        const auto file = files.readFile(folder + "/" + name, BiomeReader::maxStreamFileBytes);
        if (file.error != 0)
            continue;
        auto take = [&closes](const biome::FieldList& fields) {
            CloseRecord close;
            bool reason = false;
            // A field number that occurs twice keeps its last value, since each match overwrites
            // the one before.
            for (std::size_t i = 0; i < fields.stringCount; ++i) {
                if (fields.strings[i].field == 1)
                    close.uuid = fields.strings[i].value;
                else if (fields.strings[i].field == 2)
                    close.key = fields.strings[i].value;
            }
            // A reason of 0 equals the member's default, so the flag, not the value, tells whether
            // the field was there.
            for (std::size_t i = 0; i < fields.varintCount; ++i)
                if (fields.varints[i].field == 3) {
                    close.reason = fields.varints[i].value;
                    reason = true;
                }
            for (std::size_t i = 0; i < fields.doubleCount; ++i)
                if (fields.doubles[i].field == 4)
                    close.time = fields.doubles[i].value;
            if (reason && !close.uuid.empty())
                closes.push_back(std::move(close));
        };
        biome::scanSegment(file.bytes, take);
    }
    return closes;
}

} // namespace pelmora
