// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A DesktopView over a real temporary folder: a private journal, the real zh_CN locale
// and type database, a clock that moves only when told, system calls that a test can
// hold to keep an operation running, a file manager that records what it was asked, and
// a folder picker that the test answers.

#include "Sorvane/DesktopView.h"
#include "platform/linux/LinuxFileTypes.h"
#include "platform/linux/LinuxLocale.h"
#include "testsupport/HoldGate.h"
#include "testsupport/ManualTime.h"
#include "testsupport/SignalWaiter.h"
#include "testsupport/TempDir.h"
#include "testsupport/fakes/FakeSavePanel.h"
#include "testsupport/fakes/FakeWorkspace.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace sorvane::testing {

namespace fs = std::filesystem;

// The real system calls; while held, every status read waits until released, so that
// an operation stays running as long as the test wants.
class HoldableCalls final : public desktop::SystemCalls {
public:
    void hold() { gate_.hold(); }
    void release() { gate_.release(); }
    int statx(int dirfd, const char* path, int flags, struct ::statx* out) const override {
        gate_.pass();
        return SystemCalls::statx(dirfd, path, flags, out);
    }

private:
    testsupport::HoldGate gate_;
};

struct DesktopWorld {
    testsupport::TempDir dir{"sorvane-view"};
    fs::path folder = dir.make("Desktop");
    fs::path journal = dir.path() / "History";
    // The organizer works on its own thread with its own locale, as in the program.
    platform::LinuxLocale organizerLocale{"zh_CN"};
    std::shared_ptr<platform::LinuxLocale> locale =
        std::make_shared<platform::LinuxLocale>("zh_CN");
    platform::LinuxFileTypes fileTypes;
    testsupport::ManualTime time;
    HoldableCalls calls;
    std::shared_ptr<const desktop::Organizer> organizer = std::make_shared<desktop::Organizer>(
        journal, desktop::OrganizerServices{organizerLocale, fileTypes, time, calls});
    std::shared_ptr<testsupport::FakeWorkspace> workspace =
        std::make_shared<testsupport::FakeWorkspace>();
    std::shared_ptr<testsupport::FakeSavePanel> savePanel =
        std::make_shared<testsupport::FakeSavePanel>();

    DesktopViewServices services() {
        DesktopViewServices s;
        s.organizer = organizer;
        s.locale = locale;
        s.workspace = workspace;
        s.savePanel = savePanel;
        s.folder = folder.string();
        s.homePath = dir.str();
        return s;
    }

    fs::path output() const { return folder / std::string(desktop::Organizer::outputName); }

    // Writes a file in the folder; with `localTime` ("2024-03-05 10:00"), also its
    // modification time, in the process's time zone.
    fs::path write(const std::string& relative, const std::string& content = "x",
                   const char* localTime = nullptr) const {
        const fs::path path = dir.write("Desktop/" + relative, content);
        if (localTime)
            setModified(path, localTime);
        return path;
    }

    // A file of `bytes` bytes that takes no room on the disk (a sparse file).
    fs::path writeSized(const std::string& relative, std::uintmax_t bytes,
                        const char* localTime) const {
        const fs::path path = dir.write("Desktop/" + relative, "");
        fs::resize_file(path, bytes);
        setModified(path, localTime);
        return path;
    }

    static void setModified(const fs::path& path, const char* localTime) {
        std::tm tm{};
        strptime(localTime, "%Y-%m-%d %H:%M", &tm);
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);
        const struct timespec times[2] = {{t, 0}, {t, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
};

// Runs `start` (an operation of the view) and waits until the operation has finished.
template <class Start> bool runOperation(DesktopView& view, Start start) {
    testsupport::SignalWaiter finished(&view, &DesktopView::operationFinished);
    if (!start())
        return false;
    return finished.waitFor(1, std::chrono::seconds(20));
}

// The names of the preview's items, in preview order.
inline QStringList previewNames(const DesktopView& view) {
    QStringList names;
    if (view.preview())
        for (const auto& item : view.preview()->items)
            names << QString::fromStdString(item.name);
    return names;
}

} // namespace sorvane::testing
