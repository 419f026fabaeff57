// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmark scripts need of X11 windows, on $DISPLAY with an EWMH window manager:
//
//   x11_window launch PROGRAM [ARGS...]   starts the program, prints the seconds until a
//                                         window of its pid is mapped and its pid on a
//                                         second line, then waits for it to end
//   x11_window close PID                  asks every window of the process to close
//                                         (WM_DELETE_WINDOW), as a click on its close box
//
// Windows are found through the window manager's client list and _NET_WM_PID.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

std::vector<xcb_window_t> windowsOf(xcb_connection_t* c, xcb_window_t root, pid_t pid,
                                    bool mappedOnly) {
    std::vector<xcb_window_t> found;
    const xcb_atom_t clients = atom(c, "_NET_CLIENT_LIST"), wmPid = atom(c, "_NET_WM_PID");
    auto* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, clients, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (!list)
        return found;
    const auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
    const int n = xcb_get_property_value_length(list) / 4;
    for (int i = 0; i < n; ++i) {
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours =
            p && xcb_get_property_value_length(p) == 4 &&
            *static_cast<std::uint32_t*>(xcb_get_property_value(p)) == std::uint32_t(pid);
        std::free(p);
        if (!ours)
            continue;
        if (mappedOnly) {
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windows[i]),
                                                      nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!viewable)
                continue;
        }
        found.push_back(windows[i]);
    }
    std::free(list);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: x11_window launch PROGRAM [ARGS...] | close PID\n", stderr);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("x11_window: no display\n", stderr);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::string command = argv[1];
    if (command == "launch") {
        const auto started = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
            std::perror("x11_window: spawn");
            return 1;
        }
        while (windowsOf(c, root, pid, true).empty()) {
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30)) {
                std::fputs("x11_window: no window within 30 s\n", stderr);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::printf("%.3f\n%d\n", took.count(), int(pid));
        std::fflush(stdout);
        // The program's parent until it ends, so that it is reaped.
        int status = 0;
        waitpid(pid, &status, 0);
        return 0;
    }
    if (command == "close") {
        const pid_t pid = std::atoi(argv[2]);
        const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), del = atom(c, "WM_DELETE_WINDOW");
        const auto windows = windowsOf(c, root, pid, false);
        for (const xcb_window_t w : windows) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = w;
            event.type = protocols;
            event.data.data32[0] = del;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        xcb_flush(c);
        xcb_disconnect(c);
        return windows.empty() ? 1 : 0;
    }
    return 2;
}
