// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sorvane/WatchCommand.h"

#include "Sorvane/ShownText.h"

#include "organizer-core/FolderWatcher.h"
#include "platform/Clock.h"
#include "platform/linux/LinuxFolderEvents.h"

#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace sorvane {

namespace {

// The watcher a signal stops; stop() only stores an atomic flag and writes to an eventfd.
std::atomic<desktop::FolderWatcher*> running{nullptr};

// Does nothing while no watcher is registered. It may interrupt the program at any point, so it
// must keep to what is allowed in a signal handler: no allocation, locks or stream output.
extern "C" void stopWatching(int) {
    if (desktop::FolderWatcher* watcher = running.load())
        watcher->stop();
}

} // namespace

// The lock lies beside the journal folder, not in it: ".../Sorvane/History" gives
// ".../Sorvane/watch.lock".
std::filesystem::path watchLockPath(const desktop::Organizer& organizer) {
    return organizer.journalFolder().parent_path() / "watch.lock";
}

int runWatch(const std::string& folder, desktop::FolderRule rule, bool includeFolders,
             const CommandLineContext& c, std::ostream& out, std::ostream& err) {
    // One watcher per user: the autostart entry and the window's switch may both start
    // one. The lock's holder writes its pid there, for the window to stop it.
    const std::filesystem::path lockPath = watchLockPath(c.organizer);
    std::error_code ec;
    // The error is not looked at here: if the folder is missing after this, the open below fails
    // and reports it.
    std::filesystem::create_directories(lockPath.parent_path(), ec);
    // O_NOFOLLOW refuses a symbolic link in the lock's place. O_CLOEXEC matters because a flock
    // belongs to the open file, so a program started from here would otherwise keep it held.
    platform::UniqueFd lock(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        err << (errno == EWOULDBLOCK ? std::string("另一个自动整理进程已在运行。")
                                     : lockPath.string() + "：" + desktop::errorText(errno))
            << '\n';
        return ExitStatus::failure;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Done only with the lock held, so a refused second watcher can't erase the holder's pid.
    // Truncating first matters: "678" written over "12345" would leave a stray "5" line. A failure
    // is reported, but the watch goes on.
    if (::ftruncate(lock.get(), 0) != 0 || ::pwrite(lock.get(), pid.data(), pid.size(), 0) < 0)
        err << lockPath.string() << "：" << desktop::errorText(errno) << '\n';

    platform::LinuxFolderEvents events;
    const platform::SystemClock clock;
    desktop::WatchOptions options;
    options.rule = rule;
    options.includeFolders = includeFolders;
    desktop::FolderWatcher watcher(c.organizer, events, clock, options);

    // Registered before the handlers are installed, so a signal they catch finds the watcher.
    running.store(&watcher);
    struct sigaction action {};
    action.sa_handler = stopWatching;
    sigemptyset(&action.sa_mask);
    struct sigaction oldTerm {
    }, oldInt{};
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGINT, &action, &oldInt);

    const auto result = watcher.run(folder, [&](const desktop::WatchReport& round) {
        if (round.failure)
            err << shown(round.failure->description()) << '\n';
        if (!round.moved.empty())
            out << "已移动 " << round.moved.size() << " 项（批次 " << round.batchId << "）\n";
        for (const auto& item : round.moved)
            out << "  " << shown(item.name) << " → " << desktop::Organizer::outputName << '/'
                << shown(item.group) << '\n';
        for (const auto& issue : round.issues)
            err << shown(issue.name) << "：" << issue.reason << '\n';
        // Flushed each round, so a reader behind a pipe or a log file sees the moves as they
        // happen.
        out.flush();
    });

    // The old handlers return before the pointer is cleared, and both happen while the watcher
    // still exists.
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    running.store(nullptr);
    if (!result) {
        err << shownPath(desktop::resolvedFolderPath(folder), c.homeFolder) << "："
            << shown(result.error().description()) << '\n';
        return ExitStatus::failure;
    }
    return ExitStatus::success;
}

} // namespace sorvane
