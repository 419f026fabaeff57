// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as one batch file of Sorvane's journal.
//  - Reading must not crash, whatever the bytes.
//  - A batch that reads is written as text that reads back to the very same batch:
//    undo depends on every time, size and inode surviving a write and a read exactly.

#include "organizer-core/JournalRecords.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto batch = desktop::readBatch(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!batch.ok())
        return 0;
    const std::string written = desktop::writeBatch(batch.value());
    auto again = desktop::readBatch(written);
    if (!again.ok()) {
        std::fprintf(stderr, "a batch's own text does not read back: %s\n", written.c_str());
        __builtin_trap();
    }
    if (!(again.value() == batch.value())) {
        std::fprintf(stderr, "a batch changed through a write and a read: %s\n", written.c_str());
        __builtin_trap();
    }
    return 0;
}
