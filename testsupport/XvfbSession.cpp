// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/XvfbSession.h"

#include "platform/UniqueFd.h"
#include "testsupport/ChildProcess.h"

#include <QTest>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Brings up Xvfb and, as the options ask, a D-Bus daemon, openbox and trayer, waiting for each to
// be usable before starting the next. DISPLAY and DBUS_SESSION_BUS_ADDRESS change for the whole
// process on the way, so later children inherit them. A stage that fails leaves its reason in
// error_ and returns, so the object exists and its destructor still runs. stopAll() ends the
// children and puts the environment back.
extern char** environ;

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// Starts argv[0], looked up on the PATH, with its standard streams on /dev/null, and returns its
// pid or -1. A keepFd of 0 or more becomes descriptor 3 in the child, the number that the Xvfb and
// dbus-daemon command lines name.
pid_t spawn(const std::vector<std::string>& argv, int keepFd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const platform::UniqueFd devnull(open("/dev/null", O_RDWR | O_CLOEXEC));
    posix_spawn_file_actions_adddup2(&actions, devnull.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, devnull.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, devnull.get(), 2);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Opens a connection of its own for each call, so it can be polled while the window manager is
// still starting; a failed connection counts as "not there yet".
bool rootHasProperty(const std::string& display, const char* atomName) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        auto* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(atomName)), atomName), nullptr);
        if (atom) {
            auto* prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_ANY, 0, 1), nullptr);
            // The intern request creates a missing atom, so the atom proves nothing; a property
            // that is not set on the root window is reported with type none.
            found = prop && prop->type != XCB_NONE;
            free(prop);
            free(atom);
        }
    }
    xcb_disconnect(c);
    return found;
}

} // namespace

// Mirrors the constructor's branches: windowManager alone gives Xvfb and openbox. A program
// started there but not listed here would turn a skip into a failure.
std::vector<std::string> XvfbSession::programs(const Options& options) {
    std::vector<std::string> needed{"Xvfb"};
    if (options.dbus)
        needed.emplace_back("dbus-daemon");
    if (options.windowManager)
        needed.emplace_back("openbox");
    if (options.tray)
        needed.emplace_back("trayer");
    return needed;
}

XvfbSession::XvfbSession(Options options) {
    // Saved before anything can fail, because stopAll() restores from these fields even after an
    // early return. The flags tell a variable that was unset from one that was empty.
    if (const char* d = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        savedDisplay_ = d;
    }
    if (const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadBus_ = true;
        savedBus_ = b;
    }

    auto displayPipe = platform::makePipe();
    if (!displayPipe) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const pid_t xvfb = spawn(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        displayPipe->write.get());
    // Our copy of the write end must go, or reading would wait out the timeout when Xvfb
    // dies without writing.
    displayPipe->write.reset();
    if (xvfb < 0) {
        error_ = "Xvfb could not be started (is the xvfb package installed?)";
        return;
    }
    // Recorded before the wait, so that stopAll() also ends an Xvfb that never reports.
    children_.push_back(xvfb);
    // Xvfb picks a free display and writes its number to the pipe once it is up: "17" becomes
    // ":17". A timeout and an empty line both end as an empty string.
    const std::string number = readLine(displayPipe->read.get(), 10s).value_or("");
    if (number.empty()) {
        error_ = "Xvfb did not report a display";
        stopAll();
        return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);

    // The bus comes before openbox and trayer, so that both start with its address in their
    // environment.
    if (options.dbus) {
        auto busPipe = platform::makePipe();
        if (!busPipe) {
            error_ = "pipe for dbus-daemon failed";
            stopAll();
            return;
        }
        const pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"},
                                busPipe->write.get());
        busPipe->write.reset();
        const std::string address =
            bus > 0 ? readLine(busPipe->read.get(), 10s).value_or("") : std::string();
        // Recorded before the address is checked, so a daemon that runs but reports nothing is
        // still stopped.
        if (bus > 0)
            children_.push_back(bus);
        if (address.empty()) {
            error_ = "dbus-daemon could not be started";
            stopAll();
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    if (options.windowManager) {
        const pid_t wm = spawn({"openbox", "--sm-disable"});
        if (wm < 0) {
            error_ = "openbox could not be started";
            stopAll();
            return;
        }
        children_.push_back(wm);
        // openbox announces itself before it publishes its client list; a window mapped
        // in between is never managed, so wait for both.
        if (!QTest::qWaitFor(
                [&] {
                    return rootHasProperty(display_, "_NET_SUPPORTING_WM_CHECK") &&
                           rootHasProperty(display_, "_NET_CLIENT_LIST");
                },
                10000)) {
            error_ = "openbox did not take over the display";
            stopAll();
            return;
        }
    }
    if (options.tray) {
        const pid_t tray = spawn({"trayer", "--edge", "top", "--align", "right", "--height", "24"});
        if (tray < 0) {
            error_ = "trayer could not be started";
            stopAll();
            return;
        }
        children_.push_back(tray);
        // The suffix 0 is the X screen number, matching "-screen 0" above.
        const std::string selection = "_NET_SYSTEM_TRAY_S0";
        if (!QTest::qWaitFor(
                [&] {
                    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
                    bool owned = false;
                    if (!xcb_connection_has_error(c)) {
                        auto* atom = xcb_intern_atom_reply(
                            c, xcb_intern_atom(c, 0, uint16_t(selection.size()), selection.c_str()),
                            nullptr);
                        if (atom) {
                            auto* owner = xcb_get_selection_owner_reply(
                                c, xcb_get_selection_owner(c, atom->atom), nullptr);
                            // The selection has no owner until a tray host claims it, so an owner
                            // means that icons can dock.
                            owned = owner && owner->owner != XCB_NONE;
                            free(owner);
                            free(atom);
                        }
                    }
                    xcb_disconnect(c);
                    return owned;
                },
                10000)) {
            error_ = "trayer did not take the system tray selection";
            stopAll();
            return;
        }
    }
}

// Runs on most constructor failures and again from the destructor. The second run finds no
// children and only sets the same saved environment once more.
void XvfbSession::stopAll() {
    // Reverse order: clients before the server they talk to.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        kill(*it, SIGTERM);
        int status = 0;
        // A plain sleeping loop, not QTest::qWaitFor: processing events here would let a
        // Qt application still connected to this display see its server go away, and Qt's
        // X11 plugin exits the process when that happens.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        // Tried once before sleeping, so a child that has already exited costs no delay.
        bool reaped = waitpid(*it, &status, WNOHANG) == *it;
        while (!reaped && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            reaped = waitpid(*it, &status, WNOHANG) == *it;
        }
        // Each child gets up to 3 seconds, so four stubborn ones take about 12. SIGKILL cannot be
        // ignored, which is why this last waitpid may block.
        if (!reaped) {
            kill(*it, SIGKILL);
            waitpid(*it, &status, 0);
        }
    }
    // Once reaped, a pid can be reused by the system; keeping it would let a second run signal an
    // unrelated process.
    children_.clear();
    if (hadDisplay_)
        setenv("DISPLAY", savedDisplay_.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (hadBus_)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

XvfbSession::~XvfbSession() {
    stopAll();
}

} // namespace testsupport
