// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-recorder: records which applications send desktop notifications, and what the
// user does with them, into the notification event streams that Pelmora reads.

#include "notification-core/QuietPeriod.h"
#include "notification-core/StreamLocation.h"
#include "pelmora-recorder/BusMonitor.h"
#include "pelmora-recorder/EarlierStreams.h"
#include "pelmora-recorder/Recorder.h"
#include "pelmora-recorder/RecorderControl.h"
#include "pelmora-recorder/RecorderLock.h"
#include "pelmora-recorder/StreamFiles.h"
#include "platform/CommandLine.h"
#include "platform/QuietSwitch.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"
#include "platform/linux/LinuxDesktopEntries.h"
#include "platform/linux/LinuxFileAccess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Exit statuses, as --help lists them.
enum Status : int {
    // Zero also stands for plain success: --help, --version, --status with a recorder running, and
    // a finished --enable or --disable return it, and takeLock uses it to tell main to go on.
    stopped = 0,        // SIGTERM or SIGINT: everything written
    // A failed --enable or --disable ends with this status too, its reason on stderr.
    cannotStart = 1,    // no session bus, or no place for the lock file
    badArguments = 2,   // the command line
    alreadyRunning = 3, // another recorder holds the session's lock
    refused = 4,        // the bus would not let it monitor
    connectionLost = 5, // the bus connection ended
    notRunning = 6,     // --status: no recorder runs in this session
};

constexpr const char* helpText =
    "用法：pelmora-recorder [--retention-days=N] [--ready-fd=FD]\n"
    "      pelmora-recorder --enable | --disable | --status\n"
    "      pelmora-recorder --help | --version\n"
    "\n"
    "监视会话总线上的桌面通知，把每条通知由哪个应用发出、是否被点按或关闭，\n"
    "记录到 ~/.local/share/Pelmora/streams 下的通知事件流中，供 Pelmora 读取。\n"
    "只保存应用的名称和桌面条目；标题、正文、图标和操作从不保存。\n"
    "每个会话只运行一个记录器。\n"
    "\n"
    "  --retention-days=N  删除 N 天未改动的事件流文件（默认 30，至少 1）\n"
    "  --ready-fd=FD       开始记录后向 FD 写入 \"ready\" 和换行，然后关闭它\n"
    "  --enable            在后台启动记录器（若尚未运行），并写入登录时自动启动的条目\n"
    "                      ~/.config/autostart/pelmora-recorder.desktop\n"
    "  --disable           停止本会话中运行的记录器，并删除该自动启动条目\n"
    "  --status            显示记录器是否在运行、登录时是否自动启动\n"
    "  --help              显示本说明\n"
    "  --version           显示版本\n"
    "\n"
    "退出状态：\n"
    "  0  收到 SIGTERM 或 SIGINT 后停止，已记录的内容全部写出\n"
    "  1  无法启动：没有会话总线，或 $XDG_RUNTIME_DIR 下无法建立锁文件\n"
    "  2  命令行有误\n"
    "  3  本会话中已有另一个记录器在运行\n"
    "  4  会话总线不允许它监视通知\n"
    "  5  与会话总线的连接已断开\n"
    "--enable 与 --disable：0 已完成，1 未能完成（原因见标准错误）。\n"
    "--status：0 记录器正在运行，6 记录器未运行。\n";

// This type is one that a signal handler may write while the main code reads it; volatile makes
// the main loop load it again on each pass.
volatile std::sig_atomic_t stopRequested = 0;

// Setting the flag is all that may happen here: printing, syncing or closing files is not
// async-signal-safe, so that work waits until the main loop sees the flag.
void requestStop(int) {
    stopRequested = 1;
}

// The line is put together first and handed over in one call. This is also the report callback
// given to StreamFiles and Recorder, so their messages carry the same prefix.
void say(const std::string& line) {
    const std::string text = "pelmora-recorder：" + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

enum class Control { none, enable, disable, status };

// The defaults hold when an option is absent. A readyFd of -1 means that nobody asked to be told,
// since parsing accepts only 0 and up.
struct Arguments {
    int retentionDays = 30;
    int readyFd = -1;
    bool help = false;
    bool version = false;
    Control control = Control::none;
};

// Returns the first problem found, so main acts on nothing until the whole command line has
// passed, even when --help is among the options.
platform::Result<Arguments, platform::cli::Problem> parseArguments(int argc, char** argv) {
    using platform::cli::Option;
    using platform::cli::Problem;
    const auto parsed =
        platform::cli::parse(std::vector<std::string>(argv + 1, argv + argc),
                             {{Option{"--retention-days", true}, Option{"--ready-fd", true},
                               Option{"--help", false, "-h"}, Option{"--version"},
                               Option{"--enable"}, Option{"--disable"}, Option{"--status"}}});
    if (!parsed)
        return parsed.error();
    if (!parsed->positional.empty())
        return Problem::unexpectedArgument(parsed->positional.front());
    Arguments arguments;
    for (const auto& [name, control] :
         {std::pair{"--enable", Control::enable}, std::pair{"--disable", Control::disable},
          std::pair{"--status", Control::status}}) {
        if (!parsed->has(name))
            continue;
        // The three control options exclude one another. The loop follows its own list and not the
        // command line, so both "--enable --disable" and "--disable --enable" are refused naming
        // --disable.
        if (arguments.control != Control::none)
            return Problem::unexpectedArgument(name);
        arguments.control = control;
    }
    arguments.help = parsed->has("--help");
    arguments.version = parsed->has("--version");
    if (const auto days = parsed->value("--retention-days")) {
        // Zero days must be refused: the cutoff in removeOldFiles would then be the present
        // moment, and every recorder file last changed before it, except those being written,
        // would be deleted.
        const auto value = platform::cli::integerIn(*days, 1, INT_MAX);
        if (!value)
            return Problem::badValue("--retention-days", *days, "应为至少 1 的整数天数");
        arguments.retentionDays = int(*value);
    }
    if (const auto fd = parsed->value("--ready-fd")) {
        const auto value = platform::cli::integerIn(*fd, 0, INT_MAX);
        if (!value)
            return Problem::badValue("--ready-fd", *fd, "应为文件描述符的编号");
        arguments.readyFd = int(*value);
    }
    return arguments;
}

// The session's lock: held until the process ends.
Status takeLock(platform::UniqueFd& lock) {
    const auto lockPath = pelmora::recorderLockPath();
    // Without a runtime folder there is no lock, and without the lock nothing would keep two
    // recorders apart, so the start ends here.
    if (!lockPath) {
        say("未设置 XDG_RUNTIME_DIR，无处存放本会话的锁文件");
        return cannotStart;
    }
    const std::string& path = *lockPath;
    // The file may remain from an earlier run, so there is no O_EXCL. O_TRUNC must not be added:
    // the lock is not held yet, and truncating here would wipe the pid of a recorder that is
    // running. O_NOFOLLOW makes the open fail if the name is a symbolic link.
    lock.reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) {
        say("无法打开 " + path + "：" + std::strerror(errno));
        return cannotStart;
    }
    // The kernel drops this lock when the descriptor goes away, even after a crash, so a leftover
    // file does not block the next start. LOCK_NB makes a second recorder fail at once instead of
    // waiting.
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            say("本会话中已有另一个记录器在运行");
            return alreadyRunning;
        }
        say("无法锁定 " + path + "：" + std::strerror(errno));
        return cannotStart;
    }
    // The holder's pid, for --disable (which checks that this process holds the lock
    // before it signals the pid).
    const std::string pid = std::to_string(getpid()) + "\n";
    // Emptying the file first matters when the old pid was longer: "678\n" written over "12345\n"
    // would leave "678\n5\n". A failure is only reported, because the lock itself still holds and
    // recording can go on.
    if (ftruncate(lock.get(), 0) != 0 ||
        pwrite(lock.get(), pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        say("无法写入 " + path + "：" + std::strerror(errno));
    return stopped;
}

int control(Control what) {
    if (what == Control::status) {
        const int pid = pelmora::runningRecorderPid();
        // The lock is asked as well because the pid can be unknown while a recorder runs, for
        // example when takeLock could not write it. The text then says that it runs but shows no
        // process number.
        const bool running = pid > 0 || pelmora::recorderIsRunning();
        std::string text = running ? "通知记录器正在运行" : "通知记录器未运行";
        if (pid > 0)
            text += "（进程 " + std::to_string(pid) + "）";
        text += pelmora::recorderAutostartEnabled() ? "\n登录时自动启动：开（"
                                                    : "\n登录时自动启动：关（";
        text += pelmora::recorderAutostartPath() + "）\n";
        std::fputs(text.c_str(), stdout);
        return running ? stopped : notRunning;
    }
    const auto change = what == Control::enable
                            ? pelmora::enableRecording(pelmora::findRecorderProgram())
                            : pelmora::disableRecording();
    if (!change.ok) {
        say(change.message);
        return cannotStart;
    }
    std::fputs((change.message + "\n").c_str(), stdout);
    return stopped;
}

// A quiet period that Pelmora began and could not end itself (it crashed, or the
// session ended first) ends at the recorder's start once it has expired. The desktop is
// asked only when a period is written down.
void endExpiredQuiet() {
    const platform::LinuxFileAccess files;
    const std::string data = platform::applicationDataFolder();
    // Leaving here keeps the usual start from creating the desktop's quiet switch at all.
    if (!files.exists(pelmora::quietFilePath(data)))
        return;
    const platform::SystemClock clock;
    const auto quietSwitch = platform::desktopQuietSwitch();
    pelmora::QuietPeriods periods(quietSwitch.get(), files, clock, data);
    switch (periods.endIfExpired()) {
    case pelmora::QuietExpiry::ended:
        say("已结束 Pelmora 开启的、已到期的勿扰");
        break;
    case pelmora::QuietExpiry::failed:
        say("已到期的勿扰无法结束，将在下次启动时重试");
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = parseArguments(argc, argv);
    if (!parsed) {
        const std::string refusal =
            platform::cli::refusal("pelmora-recorder", parsed.error(), helpText);
        std::fwrite(refusal.data(), 1, refusal.size(), stderr);
        return badArguments;
    }
    const Arguments& arguments = *parsed;
    if (arguments.help) {
        std::fputs(helpText, stdout);
        return stopped;
    }
    if (arguments.version) {
        std::fputs("pelmora-recorder " KESTRUM_SUITE_VERSION "\n", stdout);
        return stopped;
    }
    if (arguments.control != Control::none)
        return control(arguments.control);

    // Declared in main so that it outlives the objects below and is released only after the last
    // flush. It must be held before StreamFiles is built, whose constructor may truncate or delete
    // the newest file of a stream, perhaps one that a running recorder is appending to.
    platform::UniqueFd lock;
    if (const Status status = takeLock(lock); status != stopped)
        return status;

    struct sigaction action {};
    // From here a stop request no longer kills the process: one that arrives during the steps
    // below is remembered and ends the loop before its first pass.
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
    endExpiredQuiet();
    // Built after the move above, so that its repair of the newest files sees whatever was brought
    // over. Days become hours here: the default 30 gives 720. The null selects the real system
    // calls.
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
    // Written only after monitoring has begun, so whoever waits on the descriptor knows that
    // recording is under way. The UniqueFd takes the descriptor over and closes it at the end of
    // this block.
    if (arguments.readyFd >= 0) {
        platform::UniqueFd ready(arguments.readyFd);
        [[maybe_unused]] const ssize_t written = write(ready.get(), "ready\n", 6);
    }

    // Starting at the present makes the first pass clean up at once; after that it happens about
    // once an hour.
    auto nextCleanup = std::chrono::system_clock::now();
    Status status = stopped;
    while (!stopRequested) {
        const auto now = std::chrono::system_clock::now();
        // Runs before nextDue is asked, so syncs already due are done and do not shorten the wait
        // below to zero.
        files.writeDue(now);
        if (now >= nextCleanup) {
            files.removeOldFiles(now);
            nextCleanup = now + 1h;
        }
        // Short waits: a stop request is noticed within a quarter of a second.
        auto wait = std::chrono::milliseconds(250);
        // The wait ends when the next sync is due, if that is sooner. With the last sync at 10.0 s
        // and a record at 10.3 s, the sync is due at 11.0 s: at 10.4 s the 600 ms left are cut to
        // 250, at 10.9 s the wait is 100 ms. The lower bound keeps a due time already past from
        // giving a negative wait.
        if (const auto due = files.nextDue())
            wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(*due - now),
                              std::chrono::milliseconds(0), wait);
        if (!monitor.runFor(int(wait.count()))) {
            say("与会话总线的连接已断开");
            status = connectionLost;
            break;
        }
    }
    // Skipped when the connection is lost, as there is nothing left to read from. It has to come
    // before the flush, so that records it adds are made durable too.
    if (status == stopped)
        monitor.drain();
    // Runs on both ways out of the loop, since a record can be written but unsynced for up to
    // about a second.
    files.flush(std::chrono::system_clock::now());
    return status;
}
