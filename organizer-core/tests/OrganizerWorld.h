// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small world for organizer tests: a temporary folder to organize, a private journal,
// the real locale and type database, and a clock that moves only when told.

#include "organizer-core/Organizer.h"
#include "platform/linux/LinuxFileTypes.h"
#include "platform/linux/LinuxLocale.h"
#include "testsupport/LockHolder.h"
#include "testsupport/ManualTime.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace organizer_test {

namespace fs = std::filesystem;

// The texts of the per-item issues and of the refusals, as the user reads them.
inline const std::string changedItem = "源项目已移动或被替换，请重新扫描。";
inline const std::string missingItem = "分类文件夹里找不到原项目。";
inline const std::string destinationExists = "目标位置已有同名项目。";
inline const std::string changedFolder = "原文件夹已变化，操作已停止。";
inline const std::string busy = "另一个窗口正在写入整理记录，请稍后重试。";

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted; none for a missing folder.
inline std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

inline std::set<std::string> journalFiles(const fs::path& journal) {
    std::set<std::string> out;
    for (const auto& n : namesIn(journal))
        if (n.ends_with(".json"))
            out.insert(n);
    return out;
}

struct World {
    testsupport::TempDir dir{"organizer"};
    fs::path folder = dir.make("Desktop");
    fs::path journal = dir.path() / "History";
    platform::LinuxLocale locale{"zh_CN"};
    platform::LinuxFileTypes fileTypes;
    testsupport::ManualTime time;
    desktop::Organizer organizer{journal, {locale, fileTypes, time}};

    fs::path output() const { return folder / std::string(desktop::Organizer::outputName); }
    fs::path write(const std::string& relative, const std::string& content = "x") const {
        return dir.write("Desktop/" + relative, content);
    }
    desktop::Organizer organizerWith(const desktop::SystemCalls& calls) const {
        return desktop::Organizer(journal, {locale, fileTypes, time, calls});
    }
    desktop::OrganizationPreview scan(desktop::FolderRule rule = desktop::FolderRule::kind,
                                      bool includeFolders = false) const {
        auto preview = organizer.preview(folder.string(), rule, includeFolders);
        if (!preview)
            ADD_FAILURE() << "scan failed: " << preview.error().description();
        return preview ? *preview : desktop::OrganizationPreview{};
    }
    static std::set<std::string> allNames(const desktop::OrganizationPreview& p) {
        std::set<std::string> names;
        for (const auto& item : p.items)
            names.insert(item.name);
        return names;
    }
};

// A second process holding the journal's lock, as another organizer would.
inline testsupport::LockHolder holdJournalLock(const fs::path& journal) {
    fs::create_directories(journal);
    return testsupport::LockHolder((journal / "write.lock").string());
}

} // namespace organizer_test
