// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for the organizer on a folder of 10,000 files:
//   Preview            one scan (with and without existing category folders)
//   ApplyAndRestore    applying every item and undoing the batch, each next to the raw
//                      cost of 10,000 statx + renameat2(RENAME_NOREPLACE) measured in
//                      the same iteration; the counters apply_ratio and restore_ratio
//                      are the organizer's time over that raw time.

#include "organizer-core/Organizer.h"
#include "platform/UniqueFd.h"
#include "platform/linux/LinuxFileTypes.h"
#include "platform/linux/LinuxLocale.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every stage is checked against this count: a scan, apply, restore or raw pass that falls short
// throws, so a figure never stands for less work than it claims.
constexpr int fileCount = 10'000;
// Chosen by i % 10, so each extension gets 1,000 files. Names starting with "Screenshot" have i
// divisible by 50, hence also by 10, and so all end in .pdf.
const char* const extensions[] = {"pdf", "png",  "jpg", "mp4", "mp3",
                                  "zip", "docx", "txt", "dmg", "xyz"};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Member order matters: root and organizer are initialised from dir, and organizer also from
// locale, fileTypes and clock, so those must be declared first.
struct Folder {
    testsupport::TempDir dir{"organizer-bench"};
    fs::path root = dir.make("Desktop");
    std::vector<std::string> names;
    platform::LinuxLocale locale{"zh_CN"};
    platform::LinuxFileTypes fileTypes;
    platform::SystemClock clock;
    desktop::Organizer organizer{dir.path() / "History", {locale, fileTypes, clock}};

    Folder() {
        for (int i = 0; i < fileCount; ++i) {
            char name[64];
            // The five-digit index keeps names unique: 0 gives "Screenshot 00000.pdf", 1 gives
            // "file 00001.png".
            std::snprintf(name, sizeof name, "%s %05d.%s", i % 50 == 0 ? "Screenshot" : "file", i,
                          extensions[i % std::size(extensions)]);
            names.emplace_back(name);
            const platform::UniqueFd fd(
                ::open((root / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            if (!fd || ::write(fd.get(), "x", 1) != 1)
                throw std::runtime_error("cannot create " + std::string(name));
        }
    }

    // Runs outside the timed spans. The exact size check also proves that the previous iteration
    // put every file back.
    desktop::OrganizationPreview scan() const {
        auto p = organizer.preview(root.string(), desktop::FolderRule::kind, false);
        if (!p || p->items.size() != std::size_t(fileCount))
            throw std::runtime_error("scan failed");
        return *p;
    }

    // What the moves cost the kernel alone: one statx and one exclusive rename per file,
    // into a folder and back again (only the first direction is timed).
    Clock::duration rawMoves() const {
        // Made in the same temporary folder as root, because a rename cannot cross file systems.
        const fs::path target = dir.make("raw");
        // Open directory descriptors let each call below resolve a single name instead of a full
        // path.
        const platform::UniqueFd fromDir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const platform::UniqueFd toDir(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fromDir || !toDir)
            throw std::runtime_error("cannot open the raw move folders");
        const int from = fromDir.get(), to = toDir.get();
        struct ::statx s {};
        const auto start = Clock::now();
        for (const auto& name : names) {
            if (::statx(from, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                        &s) != 0 ||
                ::renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE) != 0)
                throw std::runtime_error("raw move failed");
        }
        // Read before the files go back, so the return trip is not counted.
        const auto elapsed = Clock::now() - start;
        // The next scan needs all the files in root again.
        for (const auto& name : names) {
            if (::renameat2(to, name.c_str(), from, name.c_str(), RENAME_NOREPLACE) != 0)
                throw std::runtime_error("raw move back failed");
        }
        return elapsed;
    }
};

Folder& folder() {
    // Built on the first call, which both benchmarks make before their timing loop, and then
    // shared; each benchmark must therefore leave root as it found it.
    static Folder f;
    return f;
}

void Preview(benchmark::State& state) {
    Folder& f = folder();
    const bool withCategories = state.range(0) != 0;
    const fs::path output = f.root / std::string(desktop::Organizer::outputName);
    if (withCategories) {
        for (const char* group :
             {"文档", "图片", "截图", "视频", "音频", "压缩包", "安装包", "其他"})
            fs::create_directories(output / group);
    }
    for (auto _ : state) {
        auto p = f.organizer.preview(f.root.string(), desktop::FolderRule::kind, false);
        benchmark::DoNotOptimize(p);
    }
    // Without this the category folders would still be there for the benchmarks that follow. With
    // argument 0 there may be nothing to remove, which is not an error.
    fs::remove_all(output);
    state.SetItemsProcessed(state.iterations() * fileCount);
}
BENCHMARK(Preview)->Arg(0)->Arg(1)->ArgNames({"categories"})->Unit(benchmark::kMillisecond);

void ApplyAndRestore(benchmark::State& state) {
    Folder& f = folder();
    double apply = 0, restore = 0, raw = 0;
    for (auto _ : state) {
        const desktop::OrganizationPreview p = f.scan();
        std::set<std::string> names(f.names.begin(), f.names.end());

        // Filled in by apply and handed to restore to name the batch to undo.
        std::string id;
        auto start = Clock::now();
        auto applied = f.organizer.apply(p, names, &id);
        const auto applyTime = Clock::now() - start;
        if (!applied || applied->moved != fileCount)
            throw std::runtime_error("apply failed");

        start = Clock::now();
        auto restored = f.organizer.restore(id);
        const auto restoreTime = Clock::now() - start;
        if (!restored || restored->moved != fileCount)
            throw std::runtime_error("restore failed");

        // Must follow the restore, since the raw moves look up the original names in root.
        const auto rawTime = f.rawMoves();
        apply += seconds(applyTime);
        restore += seconds(restoreTime);
        raw += seconds(rawTime);
        // Leaves the scan, the name set and the raw moves out of the reported time.
        state.SetIterationTime(seconds(applyTime + restoreTime));
    }
    const double n = double(state.iterations());
    state.counters["apply_ms"] = apply / n * 1e3;
    state.counters["restore_ms"] = restore / n * 1e3;
    state.counters["raw_ms"] = raw / n * 1e3;
    // A ratio of totals, as the iteration count would cancel out.
    state.counters["apply_ratio"] = apply / raw;
    state.counters["restore_ratio"] = restore / raw;
    // Seconds per iteration, then per file, in microseconds: 0.05 s for 10,000 files gives 5.
    state.counters["raw_us_per_move"] = raw / n / fileCount * 1e6;
}
// Manual time makes the library report what SetIterationTime was given.
BENCHMARK(ApplyAndRestore)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
