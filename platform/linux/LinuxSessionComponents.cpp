// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxSessionComponents.h"

#include "platform/UniqueFd.h"
#include "platform/linux/LinuxRunningApplications.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Collects the pids of the processes a session depends on by asking each role's endpoint who is
// behind it, not by matching process names. sessionComponentPids() gathers candidates from the
// display, the Wayland and bus sockets and the session leaders, and passes each one through a
// single filter. Socket paths are built from environment variables, with busSocket() parsing the
// bus address list, and socketPeer() turns a path into a pid. A source that gives no answer adds
// nothing and does not stop the others.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The socket of the first "unix:" address of a D-Bus address list that names one.
std::string busSocket(std::string_view addresses) {
    // For "tcp:host=h;unix:path=/run/user/1000/bus,guid=ab" the first address is skipped, the
    // second loses its "unix:" and its first pair gives "/run/user/1000/bus". Each part is cut off
    // before it is examined, so every `continue` still moves forward.
    while (!addresses.empty()) {
        const auto semicolon = addresses.find(';');
        std::string_view address = addresses.substr(0, semicolon);
        addresses.remove_prefix(semicolon == std::string_view::npos ? addresses.size()
                                                                    : semicolon + 1);
        if (!address.starts_with("unix:"))
            continue;
        address.remove_prefix(5);
        while (!address.empty()) {
            const auto comma = address.find(',');
            const std::string_view pair = address.substr(0, comma);
            address.remove_prefix(comma == std::string_view::npos ? address.size() : comma + 1);
            // Values are %-escaped only where they hold unusual bytes; such a path is
            // left alone rather than guessed at.
            if (pair.find('%') != std::string_view::npos)
                continue;
            if (pair.starts_with("path="))
                return std::string(pair.substr(5));
            if (pair.starts_with("abstract="))
                return "@" + std::string(pair.substr(9));
        }
    }
    return {};
}

} // namespace

std::optional<std::int32_t> socketPeer(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    // An abstract name is delimited by this length alone, so it must not count a trailing NUL; a
    // file system path counts its NUL, hence the extra 1 below. The size check above leaves room
    // for it.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    if (path.front() == '@')
        address.sun_path[0] = '\0';
    else
        length += 1;
    // Non-blocking: a listener whose queue is full is not waited for.
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return std::nullopt;
    // Linux reports the credentials the listening side had at listen(), so the pid is available
    // without the connection being accepted.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid < 2)
        return std::nullopt;
    return std::int32_t(peer.pid);
}

std::vector<std::int32_t> sessionComponentPids() {
    std::vector<std::int32_t> pids;
    const auto add = [&](std::optional<std::int32_t> pid) {
        if (pid && *pid >= 2 && std::find(pids.begin(), pids.end(), *pid) == pids.end())
            pids.push_back(*pid);
    };
    const DisplayRoles display = displayRoles();
    add(display.server);
    add(display.windowManager);

    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (std::string wayland = environment("WAYLAND_DISPLAY"); !wayland.empty()) {
        // "wayland-0" becomes "/run/user/1000/wayland-0"; a relative name with no runtime folder
        // stays relative and is skipped below.
        if (wayland.front() != '/' && !runtime.empty())
            wayland = runtime + "/" + wayland;
        if (wayland.front() == '/')
            add(socketPeer(wayland));
    }
    std::string bus = busSocket(environment("DBUS_SESSION_BUS_ADDRESS"));
    if (bus.empty() && !runtime.empty())
        bus = runtime + "/bus";
    if (!bus.empty())
        add(socketPeer(bus));

    add(std::int32_t(::getsid(0)));
    // getsid(0) would mean the calling process, so an unknown window manager (0) must not reach
    // this call.
    if (display.windowManager)
        if (const pid_t leader = ::getsid(display.windowManager); leader > 0)
            add(std::int32_t(leader));
    return pids;
}

} // namespace platform
