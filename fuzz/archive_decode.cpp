// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as the archive file (history.json).
//  - Decoding must not crash, leak or hang, whatever the bytes.
//  - Whatever decodes is written back as text that decodes again to the same archive,
//    and writing that again gives the same bytes: a load and a save never lose or
//    change a record (the first write may round times to milliseconds, no later one).
//  - The text written is valid UTF-8 JSON (Boost.JSON's parser checks both).

#include "notification-core/HistoryStore.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = pelmora::HistoryStore::decode(text);
    if (!decoded.ok())
        return 0;
    const std::string once = pelmora::HistoryStore::encode(decoded.value());
    auto again = pelmora::HistoryStore::decode(once);
    if (!again.ok()) {
        std::fprintf(stderr, "the archive's own text does not decode: %s\n",
                     again.error().description.c_str());
        __builtin_trap();
    }
    if (pelmora::HistoryStore::encode(again.value()) != once ||
        again.value().records.size() != decoded.value().records.size())
        __builtin_trap();
    return 0;
}
