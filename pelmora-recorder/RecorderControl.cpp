// SPDX-License-Identifier: GPL-3.0-or-later
#include "pelmora-recorder/RecorderControl.h"

#include "pelmora-recorder/RecorderLock.h"
#include "platform/linux/LinuxSessionPrograms.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// Long enough for a recorder on a loaded machine to reach the bus; it says "ready" then.
constexpr auto startTimeout = 10s;
// The recorder notices SIGTERM within a quarter of a second, then writes what waits.
constexpr auto stopTimeout = 5s;

// A relative path fails here even if the file exists, so enableRecording refuses one when it has
// to start the recorder.
bool executable(const std::string& path) {
    return !path.empty() && path.front() == '/' && ::access(path.c_str(), X_OK) == 0;
}

// Copies the text, since a later strerror call may overwrite the buffer it returns.
std::string errorText(int code) {
    return std::strerror(code);
}

} // namespace

// Enabling, disabling and the enabled check all take the path from here, so they act on the same
// file.
std::string recorderAutostartPath() {
    return platform::autostartEntryPath(std::string(recorderProgramName) + ".desktop");
}

// Only the Exec line varies. NoDisplay keeps the entry out of application menus without stopping
// the autostart.
std::string recorderAutostartEntry(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pelmora Notification Recorder\n"
           "Name[zh_CN]=Pelmora 通知记录器\n"
           "Comment=Records which applications send notifications, for Pelmora\n"
           "Comment[zh_CN]=为 Pelmora 记录哪些应用发送了通知\n"
           "Icon=pelmora\n"
           "Exec=" +
           platform::desktopExecArgument(program) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n"
           "X-GNOME-AutoRestart=true\n"
           "X-KDE-autostart-phase=2\n";
}

// Looks at the entry alone; a recorder may be running without it, or be stopped although it
// exists.
bool recorderAutostartEnabled() {
    return platform::autostartEntryExists(recorderAutostartPath());
}

// Prefers the recorder in the folder of the running program, then searches PATH in order. Returns
// an empty string when neither has it, which enableRecording reports as not found if no recorder
// is running.
std::string findRecorderProgram() {
    char self[4096];
    // readlink adds no terminating null, so the string is built from the returned length. A
    // failure leaves `own` empty and the search goes on with PATH.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string own = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    if (const auto slash = own.rfind('/'); slash != std::string::npos) {
        const std::string beside = own.substr(0, slash + 1) + recorderProgramName;
        if (executable(beside))
            return beside;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // For "/usr/bin:/bin" (13 characters) the pieces start at 0 and 9; the next start, 14, ends
    // the loop. An unset PATH gives one empty piece, which is skipped.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // Only absolute folders: the entry must name the program wherever it runs from.
        if (!folder.empty() && executable(folder + "/" + recorderProgramName))
            return folder + "/" + recorderProgramName;
        start = end + 1;
    }
    return {};
}

// Also 0 when there is no lock path to ask about.
int runningRecorderPid() {
    const auto lock = recorderLockPath();
    return lock ? platform::lockHolderPid(*lock, recorderProgramName) : 0;
}

// The autostart entry is written only once a recorder is known to run, so a failed start does not
// leave a new one behind.
RecordingChange enableRecording(const std::string& program) {
    if (!recorderIsRunning()) {
        if (!executable(program))
            return {false, "找不到通知记录器程序 pelmora-recorder"};
        int error = 0;
        const auto start = platform::startDetached({program}, "--ready-fd=", startTimeout, &error);
        // Ended without a word: another recorder may have started meanwhile (this one then
        // leaves at once); only a running one counts.
        if (start == platform::DetachedStart::notStarted)
            return {false, "无法启动通知记录器：" + errorText(error)};
        // The start result only selects the message here: a recorder found running counts as
        // success even if the wait timed out.
        if (!recorderIsRunning())
            return {false,
                    start == platform::DetachedStart::timedOut
                        ? "通知记录器没有按时开始记录"
                        : "通知记录器启动后立即退出（请在终端运行 pelmora-recorder 查看原因）"};
    }
    // Reached for a recorder that was already running too, so enabling again rewrites the entry.
    // If writing fails, the recorder is left running and the message says so.
    if (const int error =
            platform::writeAutostartEntry(recorderAutostartPath(), recorderAutostartEntry(program));
        error != 0)
        return {false, "通知记录器已在运行，但无法写入自动启动项 " + recorderAutostartPath() +
                           "：" + errorText(error)};
    return {true, "已开始记录通知，以后登录时也会自动记录"};
}

RecordingChange disableRecording() {
    // The error is kept rather than returned at once, so that the recorder is stopped even when
    // the entry cannot be removed.
    const int error = platform::removeAutostartEntry(recorderAutostartPath());
    const auto lock = recorderLockPath();
    const auto stop = lock ? platform::stopLockHolder(*lock, recorderProgramName, stopTimeout)
                           : platform::LockHolderStop::notRunning;
    // A recorder that would not stop is reported ahead of a removal error. "Not running" is
    // checked once more, because it is also the value used when there is no lock path.
    if (stop == platform::LockHolderStop::stillRunning ||
        (stop == platform::LockHolderStop::notRunning && recorderIsRunning()))
        return {false, "无法停止正在运行的通知记录器"};
    if (error != 0)
        return {false, "通知记录器已停止，但无法删除自动启动项 " + recorderAutostartPath() + "：" +
                           errorText(error)};
    return {true, "已停止记录通知，登录时也不再自动记录"};
}

} // namespace pelmora
