// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a stream segment file.
//  - The scanner must not crash, read outside the input or hang (the sanitizers and
//    libFuzzer's timeout watch that).
//  - On inputs of up to 4 KB it must give exactly what the literal reading of the rules
//    gives (beyond that the literal reading itself becomes too slow to fuzz with).
//  - Its records must go through the normaliser of both streams.

#include "notification-core/BiomeReader.h"
#include "notification-core/tests/SameRecords.h"
#include "testsupport/reference/ReferenceReader.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto records = pelmora::BiomeReader::parseSegment(bytes);
    if (size <= 4096 && !testworld::sameRecords(records, reference::parseSegment(bytes))) {
        std::fprintf(stderr, "parseSegment differs from the literal reading of the rules\n");
        __builtin_trap();
    }
    const auto now = pelmora::timestampFromUnixSeconds(1'700'000'000.0);
    for (bool isUsage : {false, true}) {
        std::vector<pelmora::NotificationRecord> events;
        pelmora::UUIDMap map;
        pelmora::BiomeReader::normalize(records, isUsage, events, map, now);
        for (const auto& e : events)
            if (e.id.empty() || e.firstSeenAt != now)
                __builtin_trap();
    }
    return 0;
}
