// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as the /proc files the process source reads (a process's
// stat, status and statm, and the host's stat), through the source itself over a
// private tree.
//  - Reading, refreshing and the host's counters must not crash, whatever the files say.
//  - A record read is the pid it was asked for; a refresh agrees with the read on the
//    identity (pid and start time).

#include "platform/linux/LinuxProcessSource.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int32_t pid = 4242;

const std::string& tree() {
    static const std::string root = [] {
        char folder[] = "/tmp/proc-files-fuzz-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        const std::string made = folder;
        ::mkdir((made + "/" + std::to_string(pid)).c_str(), 0700);
        return made;
    }();
    return root;
}

void put(const std::string& relative, const std::string& bytes) {
    std::ofstream(tree() + "/" + relative, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string folder = std::to_string(pid) + "/";
    put(folder + "stat", input.ConsumeRandomLengthString(1024));
    put(folder + "status", input.ConsumeRandomLengthString(4096));
    put(folder + "statm", input.ConsumeRandomLengthString(256));
    put("stat", input.ConsumeRemainingBytesAsString());

    platform::LinuxProcessSource source(tree());
    (void)source.hostCpuTicks();
    const auto read = source.read(pid, false);
    if (read && read->info.pid != pid)
        __builtin_trap();
    const auto refreshed = source.refresh(pid, false);
    if (read && refreshed &&
        (refreshed->info.pid != pid || refreshed->info.startSeconds != read->info.startSeconds ||
         refreshed->info.startMicroseconds != read->info.startMicroseconds))
        __builtin_trap();
    return 0;
}
