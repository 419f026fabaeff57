// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Event streams for tests and benchmarks of the notification store: deliveries as the
// system writes them (a record with the notification's UUID, then one naming the
// application half a second later) and interactions in the usage stream.

#include "notification-core/SegmentWriter.h"
#include "notification-core/StreamLocation.h"
#include "platform/FileAccess.h"

#include <cstdio>
#include <string>
#include <vector>

namespace testworld {

inline std::string uuidFor(long n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-0000-4000-8000-%012lX", n & 0xFFFFFFFFL, n);
    return text;
}

inline std::string deliveryFolder(const std::string& dataFolder) {
    return pelmora::streamFolder(dataFolder, "Notification.Delivery");
}
inline std::string usageFolder(const std::string& dataFolder) {
    return pelmora::streamFolder(dataFolder, "Notification.Usage");
}

class StreamBuilder {
public:
    // A delivery of `bundleID` at `time` (seconds since the Unix epoch).
    StreamBuilder& delivery(const std::string& bundleID, double time, const std::string& uuid) {
        delivery_.append(
            pelmora::RecordBody().text(1, uuid).text(2, "usernotificationsd").number(3, time));
        delivery_.append(pelmora::RecordBody().text(1, bundleID).number(2, time + 0.5));
        return *this;
    }
    // An interaction with the notification `uuid`.
    StreamBuilder& interaction(const std::string& uuid, const std::string& agent,
                               std::uint64_t code, double time) {
        usage_.append(
            pelmora::RecordBody().text(1, uuid).text(2, agent).varint(3, code).number(4, time));
        return *this;
    }
    // `count` deliveries spread over `apps` applications one minute apart from `start`,
    // and an interaction with every second one; UUIDs are numbered from `first`.
    StreamBuilder& generate(long first, long count, double start, int apps = 25) {
        for (long i = first; i < first + count; ++i) {
            const std::string app = "org.example.app" + std::to_string(i % apps);
            const double t = start + 60.0 * double(i);
            delivery(app, t, uuidFor(i));
            if (i % 2 == 0)
                interaction(uuidFor(i), app, std::uint64_t(i % 4), t + 5);
        }
        return *this;
    }

    std::string deliveryBytes() const { return delivery_.contents(); }
    std::string usageBytes() const { return usage_.contents(); }

    // Writes the two streams as one file each, named `name`, under `home`. 0 or an errno.
    int write(const platform::FileAccess& files, const std::string& home,
              const std::string& name = "0000000000000001") const {
        for (const auto& folder : {deliveryFolder(home), usageFolder(home)})
            if (int e = files.createFolders(folder))
                return e;
        if (int e = delivery_.write(files, deliveryFolder(home) + "/" + name))
            return e;
        return usage_.write(files, usageFolder(home) + "/" + name);
    }

private:
    pelmora::SegmentWriter delivery_;
    pelmora::SegmentWriter usage_;
};

} // namespace testworld
