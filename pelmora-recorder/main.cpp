// pelmora-recorder: records which applications send desktop notifications, and what the
// user does with them, into the notification event streams that Pelmora reads.

#include "notification-core/StreamLocation.h"
#include "pelmora-recorder/BusMonitor.h"
#include "pelmora-recorder/EarlierStreams.h"
#include "pelmora-recorder/Recorder.h"
#include "pelmora-recorder/RecorderLock.h"
#include "pelmora-recorder/StreamFiles.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxDesktopEntries.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Exit statuses, as --help lists them.
enum Status : int {
    stopped = 0,        // SIGTERM or SIGINT: everything written
    cannotStart = 1,    // no session bus, or no place for the lock file
    badArguments = 2,   // the command line
    alreadyRunning = 3, // another recorder holds the session's lock
    refused = 4,        // the bus would not let it monitor
    connectionLost = 5, // the bus connection ended
};

constexpr const char* helpText =
    "Usage: pelmora-recorder [--retention-days=N] [--ready-fd=FD]\n"
    "\n"
    "Watches the desktop notifications on the session bus and records which application\n"
    "sent each one, and whether it was clicked or dismissed, into the notification event\n"
    "streams under ~/.local/share/Pelmora/streams that Pelmora reads. Only the\n"
    "application's name and desktop entry are kept; titles, texts, icons and actions are\n"
    "never stored. One recorder runs per session.\n"
    "\n"
    "  --retention-days=N  remove stream files not changed for N days (default 30, 1 or more)\n"
    "  --ready-fd=FD       write \"ready\" and a line break to FD once recording, then close it\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by SIGTERM or SIGINT, everything recorded was written\n"
    "  1  could not start: no session bus, or no lock file under $XDG_RUNTIME_DIR\n"
    "  2  bad command line\n"
    "  3  another recorder is already running in this session\n"
    "  4  the session bus refused to let it monitor notifications\n"
    "  5  the connection to the session bus was lost\n";

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

void say(const std::string& line) {
    const std::string text = "pelmora-recorder: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

struct Arguments {
    int retentionDays = 30;
    int readyFd = -1;
    bool help = false;
    bool version = false;
};

bool parseNumber(std::string_view text, int minimum, int& out) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < minimum)
        return false;
    out = value;
    return true;
}

bool parseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            arguments.help = true;
        } else if (arg == "--version") {
            arguments.version = true;
        } else if (arg.starts_with("--retention-days=")) {
            if (!parseNumber(arg.substr(17), 1, arguments.retentionDays))
                return false;
        } else if (arg.starts_with("--ready-fd=")) {
            if (!parseNumber(arg.substr(11), 0, arguments.readyFd))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The session's lock: held until the process ends.
Status takeLock(platform::UniqueFd& lock) {
    const auto lockPath = pelmora::recorderLockPath();
    if (!lockPath) {
        say("XDG_RUNTIME_DIR is not set, so there is no place for the session's lock");
        return cannotStart;
    }
    const std::string& path = *lockPath;
    lock.reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) {
        say("cannot open " + path + ": " + std::strerror(errno));
        return cannotStart;
    }
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            say("another recorder is already running in this session");
            return alreadyRunning;
        }
        say("cannot lock " + path + ": " + std::strerror(errno));
        return cannotStart;
    }
    return stopped;
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        std::fputs(helpText, stderr);
        return badArguments;
    }
    if (arguments.help) {
        std::fputs(helpText, stdout);
        return stopped;
    }
    if (arguments.version) {
        std::fputs("pelmora-recorder " KESTRUM_SUITE_VERSION "\n", stdout);
        return stopped;
    }

    platform::UniqueFd lock;
    if (const Status status = takeLock(lock); status != stopped)
        return status;

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // Whichever of the recorder and Pelmora starts first brings an earlier version's
    // stream files over; what cannot be moved stays where it is, and is said once.
    const auto moved =
        pelmora::moveEarlierStreams(platform::homeFolder(), platform::applicationDataFolder());
    if (moved.left > 0)
        say(std::to_string(moved.left) +
            " stream files of an earlier version could not be moved to " +
            pelmora::streamsRootIn(platform::applicationDataFolder()) + ": " +
            std::strerror(moved.error));
    pelmora::StreamFiles files({platform::applicationDataFolder(),
                                std::chrono::hours(24) * arguments.retentionDays, nullptr, say});
    pelmora::Recorder recorder(files, pelmora::randomUUID, {},
                               platform::LinuxDesktopEntries::installed, say);
    pelmora::BusMonitor monitor(recorder);
    switch (monitor.start()) {
    case pelmora::BusMonitor::Outcome::noBus:
        say(monitor.error());
        return cannotStart;
    case pelmora::BusMonitor::Outcome::refused:
        say(monitor.error());
        return refused;
    case pelmora::BusMonitor::Outcome::monitoring:
        break;
    }
    if (arguments.readyFd >= 0) {
        platform::UniqueFd ready(arguments.readyFd);
        [[maybe_unused]] const ssize_t written = write(ready.get(), "ready\n", 6);
    }

    auto nextCleanup = std::chrono::system_clock::now();
    Status status = stopped;
    while (!stopRequested) {
        const auto now = std::chrono::system_clock::now();
        files.writeDue(now);
        if (now >= nextCleanup) {
            files.removeOldFiles(now);
            nextCleanup = now + 1h;
        }
        // Short waits: a stop request is noticed within a quarter of a second.
        auto wait = std::chrono::milliseconds(250);
        if (const auto due = files.nextDue())
            wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(*due - now),
                              std::chrono::milliseconds(0), wait);
        if (!monitor.runFor(int(wait.count()))) {
            say("the connection to the session bus was lost");
            status = connectionLost;
            break;
        }
    }
    if (status == stopped)
        monitor.drain();
    files.flush(std::chrono::system_clock::now());
    return status;
}
