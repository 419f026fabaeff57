#pragma once
// A small world for organizer tests: a temporary folder to organize, a private journal,
// the real locale and type database, and a clock that moves only when told.

#include "organizer-core/Organizer.h"
#include "platform/UniqueFd.h"
#include "platform/linux/LinuxFileTypes.h"
#include "platform/linux/LinuxLocale.h"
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

// A real second process that holds the journal's lock until this object goes.
class LockHolder {
public:
    explicit LockHolder(const fs::path& journal) {
        fs::create_directories(journal);
        const std::string lockPath = (journal / "write.lock").string();
        int ready[2], release[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        platform::UniqueFd readyRead(ready[0]), readyWrite(ready[1]);
        if (pipe2(release, O_CLOEXEC) != 0)
            return;
        platform::UniqueFd releaseRead(release[0]);
        release_.reset(release[1]);
        pid_ = fork();
        if (pid_ == 0) {
            release_.reset(); // so that the parent's close ends the read below
            const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            if (write(readyWrite.get(), &ok, 1) != 1)
                _exit(2);
            char byte;
            while (read(releaseRead.get(), &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0); // the lock goes with the process
        }
        readyWrite.reset();
        char ok = 'n';
        locked_ = read(readyRead.get(), &ok, 1) == 1 && ok == 'y';
    }
    ~LockHolder() {
        release_.reset(); // the child's read returns and it exits
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    platform::UniqueFd release_;
    bool locked_ = false;
};

} // namespace organizer_test
