// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A child process that shows plain X windows on $DISPLAY, for tests of window lists
// and quit requests. It answers the close request (WM_DELETE_WINDOW) by closing all its
// windows and exiting, or, when it refuses to close, by staying as it is, the way an
// application with unsaved work keeps its windows while it asks the user.
//
// The child reports on a pipe: "ready" once its windows are on screen ("not mapped"
// when they never got there), "asked" for every close request it receives.

#include "platform/UniqueFd.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/RequirePrograms.h"
#include "testsupport/XvfbSession.h"

#include <QTest>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::testing {

struct TestWindowSpec {
    std::string instance = "vantrel-test";
    std::string windowClass = "VantrelTest";
    std::string title = "Test window";
    int windows = 1;
    bool refusesToClose = false;
    bool panel = false; // a dock, like a desktop panel
    bool mapped = true;
    bool withPid = true;
    std::string machine; // WM_CLIENT_MACHINE; not set when empty

    // Chained setters, since designated initializers that leave members out warn here.
    TestWindowSpec& named(std::string cls, std::string windowTitle) {
        windowClass = std::move(cls);
        title = std::move(windowTitle);
        return *this;
    }
    TestWindowSpec& count(int n) {
        windows = n;
        return *this;
    }
    TestWindowSpec& refusing() {
        refusesToClose = true;
        return *this;
    }
    TestWindowSpec& asPanel() {
        panel = true;
        return *this;
    }
    TestWindowSpec& unmapped() {
        mapped = false;
        return *this;
    }
    TestWindowSpec& withoutPid() {
        withPid = false;
        return *this;
    }
    TestWindowSpec& onMachine(std::string name) {
        machine = std::move(name);
        return *this;
    }
};

// Waits until the window manager on $DISPLAY has finished starting: openbox announces
// itself (_NET_SUPPORTING_WM_CHECK) before it publishes its client list, and windows
// mapped in between are never managed.
inline bool windowManagerReady(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return QTest::qWaitFor(
        [] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            bool ready = false;
            if (!xcb_connection_has_error(c)) {
                const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
                const char* name = "_NET_CLIENT_LIST";
                auto* a = xcb_intern_atom_reply(
                    c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr);
                if (a && a->atom != XCB_ATOM_NONE) {
                    auto* p = xcb_get_property_reply(
                        c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_ANY, 0, 0), nullptr);
                    ready = p && p->type != XCB_ATOM_NONE;
                    std::free(p);
                }
                std::free(a);
            }
            xcb_disconnect(c);
            return ready;
        },
        int(timeout.count()));
}

class TestWindowProcess {
public:
    explicit TestWindowProcess(const TestWindowSpec& shape) {
        auto up = platform::makePipe();
        if (!up)
            return;
        reports_ = std::move(up->read);
        UniqueFd writeEnd = std::move(up->write);
        pid_ = fork();
        if (pid_ == 0) {
            // A test that crashes must not leave its children behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            reports_.reset();
            _exit(run(shape, writeEnd.get()));
        }
    }
    ~TestWindowProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TestWindowProcess(const TestWindowProcess&) = delete;
    TestWindowProcess& operator=(const TestWindowProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next report of the child, or nothing within `timeout`.
    std::optional<std::string>
    report(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return testsupport::readLine(reports_.get(), timeout);
    }
    // Whether the child exited within `timeout` (it is reaped then).
    bool exited(std::chrono::milliseconds timeout) {
        reaped_ =
            QTest::qWaitFor([this] { return reaped_ || ::waitpid(pid_, nullptr, WNOHANG) == pid_; },
                            int(timeout.count()));
        return reaped_;
    }

private:
    static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
        auto* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    static void say(int fd, const char* line) {
        [[maybe_unused]] const auto n = ::write(fd, line, std::strlen(line));
    }
    static void text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                     const std::string& value) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8,
                            std::uint32_t(value.size()), value.data());
    }

    static int run(const TestWindowSpec& shape, int reports) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c))
            return 3;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID"), protocols = atom(c, "WM_PROTOCOLS"),
                         deleteWindow = atom(c, "WM_DELETE_WINDOW"),
                         netName = atom(c, "_NET_WM_NAME"), utf8 = atom(c, "UTF8_STRING"),
                         type = atom(c, "_NET_WM_WINDOW_TYPE"),
                         dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
        std::vector<xcb_window_t> windows;
        for (int i = 0; i < shape.windows; ++i) {
            const xcb_window_t w = xcb_generate_id(c);
            const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, std::int16_t(40 * i), 0,
                              200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_EVENT_MASK, &events);
            if (shape.withPid) {
                const std::uint32_t pid = std::uint32_t(getpid());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, pidAtom, XCB_ATOM_CARDINAL, 32, 1,
                                    &pid);
            }
            text(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                 shape.instance + '\0' + shape.windowClass + '\0');
            text(c, w, netName, utf8, shape.title);
            text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, shape.title);
            if (!shape.machine.empty())
                text(c, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, shape.machine);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1,
                                &deleteWindow);
            if (shape.panel)
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, type, XCB_ATOM_ATOM, 32, 1, &dock);
            if (shape.mapped)
                xcb_map_window(c, w);
            windows.push_back(w);
        }
        // Ready once every window is on screen. A window manager maps a window when it
        // takes it over; one that is still starting may miss the request, so it is
        // repeated every second.
        std::vector<xcb_window_t> waiting = shape.mapped ? windows : std::vector<xcb_window_t>{};
        xcb_flush(c);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto nextTry = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!waiting.empty() && std::chrono::steady_clock::now() < giveUp) {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                    std::erase(waiting, reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
                std::free(event);
            }
            if (xcb_connection_has_error(c))
                return 4;
            if (std::chrono::steady_clock::now() >= nextTry) {
                for (const auto w : waiting)
                    xcb_map_window(c, w);
                xcb_flush(c);
                nextTry = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            }
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        say(reports, waiting.empty() ? "ready\n" : "not mapped\n");
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            const bool closeRequest =
                (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                reinterpret_cast<xcb_client_message_event_t*>(event)->type == protocols &&
                reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] ==
                    deleteWindow;
            std::free(event);
            if (!closeRequest)
                continue;
            say(reports, "asked\n");
            if (shape.refusesToClose)
                continue;
            for (const auto w : windows)
                xcb_destroy_window(c, w);
            xcb_flush(c);
            xcb_disconnect(c);
            return 0;
        }
        return 0;
    }

    pid_t pid_ = -1;
    UniqueFd reports_;
    bool reaped_ = false;
};

} // namespace platform::testing

// In a GoogleTest body: starts `session`, a private X display with a window manager that
// is ready to manage windows, or skips the test when a program it needs is missing.
#define START_MANAGED_DISPLAY_OR_SKIP(session)                                                     \
    const testsupport::XvfbSession::Options session##Options{.windowManager = true};               \
    if (const auto missing =                                                                       \
            testsupport::requirePrograms(testsupport::XvfbSession::programs(session##Options)))    \
        GTEST_SKIP() << *missing;                                                                  \
    testsupport::XvfbSession session(session##Options);                                            \
    ASSERT_TRUE(session.ok()) << session.error();                                                  \
    ASSERT_TRUE(platform::testing::windowManagerReady())
