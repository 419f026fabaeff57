// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a Pelmora data folder for the benchmark scripts: event streams of one delivery
// file and one interaction file per day (as the recorder makes them), the newest up to
// now, and the archive that reading them gives (at most 30,000 records, named), so that a
// program started on the folder finds its archive and its streams in agreement.
//
//   pelmora_bench_data DATA_FOLDER EVENTS [DAYS]
//
// DATA_FOLDER plays $XDG_DATA_HOME. EVENTS deliveries and interactions in all (about two
// deliveries to one interaction); about 110 bytes of stream per event.

#include "notification-core/BiomeReader.h"
#include "notification-core/HistoryStore.h"
#include "notification-core/SegmentWriter.h"
#include "notification-core/StreamLocation.h"
#include "platform/linux/LinuxFileAccess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace pelmora;

namespace {

std::string uuidText(std::mt19937_64& rng) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s(36, '-');
    for (std::size_t i = 0; i < 36; ++i)
        if (i != 8 && i != 13 && i != 18 && i != 23)
            s[i] = hex[rng() % 16];
    return s;
}

const char* const bundles[] = {
    "com.apple.MobileSMS", "com.tencent.xinWeChat", "com.apple.mail",     "com.microsoft.teams2",
    "org.mozilla.firefox", "com.slack.desktop",     "org.gnome.Calendar", "org.telegram.desktop",
    "com.spotify.Client",  "org.kde.kdeconnect"};

std::string fileName(double seconds) {
    char name[32];
    std::snprintf(name, sizeof name, "%016lld", static_cast<long long>(seconds * 1e6));
    return name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: pelmora_bench_data DATA_FOLDER EVENTS [DAYS]\n", stderr);
        return 2;
    }
    const std::string data = argv[1];
    const long events = std::atol(argv[2]);
    const int days = argc > 3 ? std::atoi(argv[3]) : 30;
    const platform::LinuxFileAccess files;
    const platform::SystemClock clock;
    std::mt19937_64 rng(42);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double start = now - days * 86'400.0;
    const long perDay = events / days + 1;
    const double step = 86'400.0 / double(perDay);
    const std::string deliveries = streamFolder(data, "Notification.Delivery");
    const std::string usage = streamFolder(data, "Notification.Usage");
    files.createFolders(deliveries);
    files.createFolders(usage);
    long made = 0;
    for (int day = 0; day < days && made < events; ++day) {
        SegmentWriter delivered, used;
        double t = start + day * 86'400.0;
        const std::string name = fileName(t);
        for (long i = 0; i < perDay && made < events; ++i, t += step) {
            const std::string uuid = uuidText(rng);
            const std::string bundle = bundles[rng() % 10];
            delivered.append(RecordBody().text(1, uuid).text(2, "usernotificationsd").number(3, t));
            delivered.append(RecordBody()
                                 .text(1, bundle)
                                 .text(2, "usernotificationsd")
                                 .text(3, "alert")
                                 .number(4, t + 0.2));
            ++made;
            if (rng() % 2 == 0 && made < events) {
                used.append(RecordBody()
                                .text(1, uuid)
                                .text(2, bundle)
                                .varint(3, rng() % 4)
                                .number(4, t + 5));
                ++made;
            }
        }
        if (delivered.write(files, deliveries + "/" + name) != 0 ||
            used.write(files, usage + "/" + name) != 0) {
            std::fputs("pelmora_bench_data: cannot write the streams\n", stderr);
            return 1;
        }
    }
    // The archive: the streams read and merged as the program does, named by the last
    // part of the identifier as the program names applications it cannot find.
    auto read = BiomeReader::fetchAllEvents({files, clock, data});
    if (!read.ok()) {
        std::fputs("pelmora_bench_data: cannot read the streams back\n", stderr);
        return 1;
    }
    HistoryFile archive;
    for (auto& e : read.value().events)
        e.appName = e.bundleID.substr(e.bundleID.rfind('.') + 1);
    archive.uuidToBundleID = read.value().uuidToBundleID;
    archive.records = HistoryStore::merge({}, std::move(read.value().events), 30'000);
    if (HistoryStore::save(archive, HistoryStore::historyFilePath(data), files)) {
        std::fputs("pelmora_bench_data: cannot write the archive\n", stderr);
        return 1;
    }
    std::printf("%ld events, %zu archived\n", made, archive.records.size());
    return 0;
}
