// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxRunningApplications.h"

#include "platform/JsonWriter.h"
#include "platform/linux/LinuxDesktopEntries.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// XCB hands out replies allocated with malloc, so the deleter has to be free and not delete. A
// failed request gives a null pointer, which this wrapper holds without calling free; callers test
// it before use.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// The values index both atomNames and Connection::atoms_, so they must stay consecutive from 0,
// with AtomCount last to size the two arrays.
enum AtomName {
    NetSupportingWmCheck,
    NetClientList,
    NetWmPid,
    NetWmName,
    Utf8String,
    NetCloseWindow,
    WmProtocols,
    WmDeleteWindow,
    NetWmWindowType,
    NetWmWindowTypeDock,
    NetWmWindowTypeDesktop,
    AtomCount
};

// Same order as AtomName. An enumerator added without a name here still compiles, but leaves a
// null pointer at the end that strlen would read in Connection's constructor.
constexpr std::array<const char*, AtomCount> atomNames = {"_NET_SUPPORTING_WM_CHECK",
                                                          "_NET_CLIENT_LIST",
                                                          "_NET_WM_PID",
                                                          "_NET_WM_NAME",
                                                          "UTF8_STRING",
                                                          "_NET_CLOSE_WINDOW",
                                                          "WM_PROTOCOLS",
                                                          "WM_DELETE_WINDOW",
                                                          "_NET_WM_WINDOW_TYPE",
                                                          "_NET_WM_WINDOW_TYPE_DOCK",
                                                          "_NET_WM_WINDOW_TYPE_DESKTOP"};

// Owns one connection to the X server, or none: c_ stays null when connecting failed, and only the
// conversion to bool may be relied on then. Requests are split into ask() and answer(), so that
// callers can send many before waiting for the first reply.
class Connection {
public:
    explicit Connection(const std::string& display) {
        const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
        // An empty `display` means the DISPLAY variable; with that unset or empty too, the object
        // stays unconnected.
        if (!name || !*name)
            return;
        // xcb_connect returns an object even on failure, so the error has to be asked for, and the
        // object released, before c_ is reset. It also stores the number of the preferred screen
        // in screen_.
        c_ = xcb_connect(name, &screen_);
        if (xcb_connection_has_error(c_)) {
            xcb_disconnect(c_);
            c_ = nullptr;
            return;
        }
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(c_));
        // Steps to the preferred screen but stops at the last one, so roots.data stays valid even
        // for a number out of range. Screen 1 of two: rem is 2, one step is made, and the second
        // root is taken.
        for (int i = 0; i < screen_ && roots.rem > 1; ++i)
            xcb_screen_next(&roots);
        root_ = roots.data->root;
        // All the atom requests go out before the first reply is read, so they share a round trip
        // instead of each waiting for its own.
        std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] =
                xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(atomNames[i])), atomNames[i]);
        // This reply belongs to XCB's own cache and must not be freed, hence a plain pointer and
        // no Reply.
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(c_, &xcb_res_id);
        xcb_res_query_version_cookie_t version{};
        if (res && res->present)
            version = xcb_res_query_version(c_, 1, 2);
        for (int i = 0; i < AtomCount; ++i) {
            const auto r = reply(xcb_intern_atom_reply(c_, cookies[i], nullptr));
            atoms_[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        if (res && res->present) {
            // Client ids arrived with version 1.2 of the extension.
            const auto v = reply(xcb_res_query_version_reply(c_, version, nullptr));
            // The minor number counts only for major version 1: 1.1 fails, 1.2 passes, and so does
            // 2.0.
            clientIds_ =
                v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
        }
    }
    ~Connection() {
        if (c_)
            xcb_disconnect(c_);
    }
    // A copy would disconnect the same connection a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Tells only whether the constructor connected. A connection lost later still gives true,
    // which is why the broken() methods also ask xcb_connection_has_error.
    explicit operator bool() const { return c_ != nullptr; }
    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return root_; }
    int screen() const { return screen_; }
    xcb_atom_t atom(AtomName name) const { return atoms_[name]; }
    // Whether the server can tell the process of a local client (X-Resource 1.2).
    bool knowsClientPids() const { return clientIds_; }

    // Sends the request without waiting. `longs` counts units of four bytes, so the default reads
    // at most 4096 bytes of a property and cuts off the rest.
    xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t property,
                                  std::uint32_t longs = 1024) const {
        // Accepts a property of any type; the format, and for WM_NAME the type, is checked once
        // the reply is there.
        return xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    }
    // Waits for the reply to one ask(). An error, such as a window destroyed in the meantime,
    // gives an empty Reply, which values32() and bytes() turn into an empty result.
    Reply<xcb_get_property_reply_t> answer(xcb_get_property_cookie_t cookie) const {
        return reply(xcb_get_property_reply(c_, cookie, nullptr));
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    int screen_ = 0;
    std::array<xcb_atom_t, AtomCount> atoms_{};
    bool clientIds_ = false;
};

// The items of a 32-bit property. One that is missing, or has another format, gives an empty list,
// so callers must check before they read element 0.
std::vector<std::uint32_t> values32(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    // The length is in bytes: 8 bytes make 2 values.
    return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(r) / 4);
}

// Property text has no terminator, so the string is built from the reported length. This also
// keeps embedded zero bytes, which describe() needs to split WM_CLASS.
std::string bytes(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                       std::size_t(xcb_get_property_value_length(r)));
}

// WM_NAME of type STRING is Latin-1.
std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        // Where char is signed, 0xE9 would be negative and pass the ASCII test below; as an
        // unsigned char it does not.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += char(c);
        } else {
            // Two bytes cover all of 0x80 to 0xFF: 0xE9 (é) gives 0xC0 | 3 = 0xC3, then 0x80 |
            // 0x29 = 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One window as describe() found it. The pid is always positive there, since windows without a
// usable one are left out.
struct Window {
    xcb_window_t id = XCB_WINDOW_NONE;
    std::int32_t pid = 0;
    std::string instance, windowClass, title, machine;
    bool panel = false; // a dock or a desktop
    bool acceptsDelete = false;
};

// The top-level windows of the display and whether a window manager runs.
std::vector<xcb_window_t> topLevelWindows(const Connection& x, bool& managed) {
    managed = false;
    const auto check = values32(x.answer(x.ask(x.root(), x.atom(NetSupportingWmCheck), 1)).get());
    if (!check.empty()) {
        // A window manager that died leaves the root's property behind; its own check
        // window, which points at itself, is gone then.
        const auto self =
            values32(x.answer(x.ask(check[0], x.atom(NetSupportingWmCheck), 1)).get());
        managed = !self.empty() && self[0] == check[0];
    }
    if (managed) {
        // Room for 65536 window ids. The order of the property is kept and becomes the order of
        // the applications.
        const auto list = values32(x.answer(x.ask(x.root(), x.atom(NetClientList), 1 << 16)).get());
        return std::vector<xcb_window_t>(list.begin(), list.end());
    }
    // Without a window manager nobody keeps a client list, so the root's direct children stand in
    // for it.
    const auto tree =
        reply(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // One cookie per child, in the same order, so that cookies[i] below belongs to children[i].
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(x.get(), children[i]));
    std::vector<xcb_window_t> mapped;
    for (int i = 0; i < count; ++i) {
        const auto a =
            reply(xcb_get_window_attributes_reply(x.get(), cookies[std::size_t(i)], nullptr));
        // Skips windows that are not on screen, those that vanished since the tree was read (no
        // reply), and override-redirect ones, as menus and tooltips usually are.
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect)
            mapped.push_back(children[i]);
    }
    return mapped;
}

// The pid of the local client that created `window`, as the X server knows it from the
// connection itself; 0 when the server cannot tell (a remote client, no X-Resource).
std::uint32_t clientPid(const Connection& x, xcb_res_query_client_ids_cookie_t cookie) {
    const auto r = reply(xcb_res_query_client_ids_reply(x.get(), cookie, nullptr));
    if (!r)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        // The length is checked before element 0 is read, because an entry may carry no value.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            return xcb_res_client_id_value_value(it.data)[0];
    }
    return 0;
}

// The facts of each window whose process is known, asked all at once. The process is
// the one the X server finds behind the window's client connection; many applications
// set no _NET_WM_PID, and it is only the fallback (for a server without X-Resource).
std::vector<Window> describe(const Connection& x, const std::vector<xcb_window_t>& ids) {
    // The pending requests of one window. `client` stays empty when the server cannot report
    // client pids, and the _NET_WM_PID property then decides alone.
    struct Cookies {
        xcb_get_property_cookie_t pid, wmClass, netName, name, machine, type, protocols;
        std::optional<xcb_res_query_client_ids_cookie_t> client;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(ids.size());
    for (const auto id : ids) {
        std::optional<xcb_res_query_client_ids_cookie_t> client;
        if (x.knowsClientPids()) {
            // The window's client, asked for by its process id.
            const xcb_res_client_id_spec_t wanted{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            client = xcb_res_query_client_ids(x.get(), 1, &wanted);
        }
        // The initializers follow the member order of Cookies; swapping two would compile, as the
        // property cookies share one type, and mix up the answers.
        cookies.push_back({x.ask(id, x.atom(NetWmPid), 1), x.ask(id, XCB_ATOM_WM_CLASS),
                           x.ask(id, x.atom(NetWmName)), x.ask(id, XCB_ATOM_WM_NAME),
                           x.ask(id, XCB_ATOM_WM_CLIENT_MACHINE),
                           x.ask(id, x.atom(NetWmWindowType)), x.ask(id, x.atom(WmProtocols)),
                           client});
    }
    std::vector<Window> windows;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Cookies& k = cookies[i];
        auto pid = values32(x.answer(k.pid).get());
        // The server's answer replaces the property's value, or supplies one where the property is
        // missing; a 0 leaves the property as it was.
        if (k.client)
            if (const std::uint32_t fromServer = clientPid(x, *k.client); fromServer != 0)
                pid.assign(1, fromServer);
        const auto wmClass = bytes(x.answer(k.wmClass).get());
        const auto netNameReply = x.answer(k.netName);
        const auto nameReply = x.answer(k.name);
        // Titles are text for people: _NET_WM_NAME is UTF-8 (and ignored when it is not),
        // WM_NAME is Latin-1 unless it says otherwise.
        std::string netName = bytes(netNameReply.get());
        if (!utf8::isValid(netName))
            netName.clear();
        std::string name = bytes(nameReply.get());
        // The reply's type decides: STRING is converted, while text of any other type is kept only
        // if it is valid UTF-8.
        if (nameReply && nameReply->type == XCB_ATOM_STRING)
            name = latin1ToUtf8(name);
        else if (!utf8::isValid(name))
            name.clear();
        const auto machine = bytes(x.answer(k.machine).get());
        const auto types = values32(x.answer(k.type).get());
        const auto protocols = values32(x.answer(k.protocols).get());
        // Comes after all replies of the window have been taken, since an unread one would stay
        // stored in the connection, which Watch keeps for long. The upper bound keeps the cast to
        // a signed pid from turning negative.
        if (pid.empty() || pid[0] == 0 || pid[0] > std::uint32_t(INT32_MAX))
            continue;
        Window w;
        w.id = ids[i];
        w.pid = std::int32_t(pid[0]);
        // WM_CLASS is "instance\0class\0".
        const auto nul = wmClass.find('\0');
        // For "term\0Term\0" nul is 4: the instance is "term", and the class is read from offset 5
        // up to the next zero byte. Without any zero byte the whole text is the instance and the
        // class stays empty.
        w.instance = wmClass.substr(0, nul);
        if (nul != std::string::npos)
            w.windowClass = std::string(wmClass.c_str() + nul + 1);
        w.title = !netName.empty() ? netName : name;
        w.machine = machine.substr(0, machine.find('\0'));
        for (const auto t : types)
            if (t == x.atom(NetWmWindowTypeDock) || t == x.atom(NetWmWindowTypeDesktop))
                w.panel = true;
        for (const auto p : protocols)
            if (p == x.atom(WmDeleteWindow))
                w.acceptsDelete = true;
        windows.push_back(std::move(w));
    }
    return windows;
}

std::string hostName() {
    // The zeroed buffer and the size less one keep the name terminated even when it is cut off.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The windows of processes on this machine, in the display's order.
std::vector<Window> localWindows(const Connection& x, bool& managed) {
    auto windows = describe(x, topLevelWindows(x, managed));
    const std::string host = hostName();
    // A pid from another machine means nothing here. Windows that name no machine are kept; if the
    // host name could not be read, they are the only ones kept.
    std::erase_if(windows,
                  [&](const Window& w) { return !w.machine.empty() && w.machine != host; });
    return windows;
}

} // namespace

// Opens no connection; the first runningApplications() does. `entries` may be null, in which case
// names come from window titles alone.
LinuxRunningApplications::LinuxRunningApplications(std::shared_ptr<const DesktopEntries> entries,
                                                   std::string display)
    : entries_(std::move(entries)), display_(std::move(display)) {}

// A connection kept between calls, together with the list last read over it, so that an unchanged
// display costs one round trip instead of several requests per window. runningApplications() uses
// it under mutex_.
struct LinuxRunningApplications::Watch {
    explicit Watch(const std::string& display) : x(display) {
        if (!x)
            return;
        const std::uint32_t mask =
            XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Events are selected before the first list is read, so a change made during or after that
        // reading is reported by the next changed().
        xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, &mask);
    }
    // Whether the windows may have changed since the last call: a change of the root's
    // client list or window manager check, or a top-level window created, destroyed,
    // mapped or unmapped. False once the connection failed.
    bool changed() {
        // A round trip: the events of every change made before it arrive before its reply.
        free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
        if (xcb_connection_has_error(x.get()))
            return false;
        // A new connection has no list yet, so the first call reports a change even without
        // events.
        bool any = !known;
        // Drains the queue even after a match; events left behind would make the next call read
        // everything again for nothing.
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.get())) {
            // The top bit only marks events that another client sent with SendEvent.
            const auto type = event->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
                any = any || p->atom == x.atom(NetClientList) ||
                      p->atom == x.atom(NetSupportingWmCheck);
            } else if (type == XCB_CREATE_NOTIFY || type == XCB_DESTROY_NOTIFY ||
                       type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY ||
                       type == XCB_REPARENT_NOTIFY) {
                any = true;
            }
            free(event);
        }
        return any;
    }
    bool broken() const { return !x || xcb_connection_has_error(x.get()) != 0; }

    Connection x;
    bool known = false; // whether `applications` was read over this connection
    std::vector<RunningApplication> applications;
};

// Defined here because Watch is complete only in this file, and destroying the member that holds
// it needs the full type.
LinuxRunningApplications::~LinuxRunningApplications() = default;

// Holds the mutex throughout, so that concurrent callers never share the connection or see a
// half-replaced list.
std::vector<RunningApplication> LinuxRunningApplications::runningApplications() {
    std::lock_guard lock(mutex_);
    if (!watch_ || watch_->broken())
        watch_ = std::make_unique<Watch>(display_);
    if (watch_->broken())
        return {};
    // False means either "unchanged" or "connection failed", and broken() tells the two apart.
    // After a failure one new connection is tried; its changed() returns true unless it fails as
    // well.
    if (!watch_->changed()) {
        if (!watch_->broken())
            return watch_->applications;
        watch_ = std::make_unique<Watch>(display_);
        if (watch_->broken() || !watch_->changed())
            return {};
    }
    const Connection& x = watch_->x;
    bool managed = false;
    // The events were drained before this reading. A window that appears meanwhile leaves a new
    // event, so the next call reads again instead of returning a list without it.
    const auto windows = localWindows(x, managed);

    std::vector<RunningApplication> apps;
    std::map<std::int32_t, std::size_t> index;
    for (const Window& w : windows) {
        // One application per pid, placed where its first window stands. Windows of pids 7, 9, 7
        // give index 7→0 and 9→1; the third adds nothing and finds position 0.
        auto [it, added] = index.try_emplace(w.pid, apps.size());
        if (added) {
            RunningApplication app;
            app.processIdentifier = w.pid;
            std::optional<DesktopEntry> entry;
            if (entries_) {
                // From the most specific hint to the least: window class, instance name, then the
                // executable. The /proc link is read only when both names failed, and an
                // unreadable link just leaves the entry empty.
                if (!w.windowClass.empty())
                    entry = entries_->byWindowClass(w.windowClass);
                if (!entry && !w.instance.empty())
                    entry = entries_->byWindowClass(w.instance);
                if (!entry) {
                    std::error_code ec;
                    const auto exe = std::filesystem::read_symlink(
                        "/proc/" + std::to_string(w.pid) + "/exe", ec);
                    if (!ec)
                        entry = entries_->byExecutable(exe.string());
                }
            }
            if (entry) {
                app.bundlePath = entry->path;
                if (!entry->name.empty())
                    app.localizedName = entry->name;
            }
            // Without a name from a desktop entry, the title of the process's first window serves;
            // if that is empty too, the name stays unset.
            if (!app.localizedName && !w.title.empty())
                app.localizedName = w.title;
            apps.push_back(std::move(app));
        }
        // Runs for each window and not only the first, so a process that owns a desktop window and
        // an ordinary one counts as regular in either order.
        if (!w.panel)
            apps[it->second].isRegular = true;
    }
    // If the connection broke during the reading, the list may be incomplete; it is returned this
    // once but not marked as known.
    watch_->known = !watch_->broken();
    watch_->applications = apps;
    return apps;
}

std::optional<RunningApplication> LinuxRunningApplications::runningApplication(std::int32_t pid) {
    for (auto& app : runningApplications())
        if (app.processIdentifier == pid)
            return app;
    return std::nullopt;
}

// Asks the windows of `pid` to close, without any signal to the process. True means the X server
// accepted at least one message; the application may still ask the user or stay open. Uses a
// connection of its own, so it neither waits for mutex_ nor relies on the stored list.
bool LinuxRunningApplications::terminate(std::int32_t pid) {
    Connection x(display_);
    if (!x)
        return false;
    bool managed = false;
    std::vector<xcb_void_cookie_t> sent;
    for (const Window& w : localWindows(x, managed)) {
        if (w.pid != pid)
            continue;
        // Zeroed, so the data fields not set below are sent as 0.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w.id;
        if (managed) {
            event.type = x.atom(NetCloseWindow);
            event.data.data32[0] = XCB_CURRENT_TIME;
            event.data.data32[1] = 2; // from a pager or similar tool, on the user's behalf
            // Goes to the root window, where the window manager listens with these masks;
            // event.window names the window to close.
            sent.push_back(xcb_send_event_checked(x.get(), 0, x.root(),
                                                  XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                                  reinterpret_cast<const char*>(&event)));
        } else if (w.acceptsDelete) {
            event.type = x.atom(WmProtocols);
            event.data.data32[0] = x.atom(WmDeleteWindow);
            event.data.data32[1] = XCB_CURRENT_TIME;
            sent.push_back(xcb_send_event_checked(x.get(), 0, w.id, XCB_EVENT_MASK_NO_EVENT,
                                                  reinterpret_cast<const char*>(&event)));
        }
    }
    bool delivered = false;
    // Checked only after everything was sent, and for each cookie even once one succeeded. An
    // error, such as a window that closed meanwhile, does not count as delivered.
    for (const auto cookie : sent) {
        if (auto* error = xcb_request_check(x.get(), cookie))
            std::free(error);
        else
            delivered = true;
    }
    return delivered;
}

// What stays the same for one connection, looked up once: the server's pid and the atom of the
// window manager selection. read() asks for the selection's owner anew each time, since window
// managers can be replaced.
struct DisplayRolesReader::State {
    explicit State(const std::string& display) : x(display) {
        if (!x)
            return;
        // The server is the peer of the connection's socket (a local display only).
        ucred peer{};
        socklen_t size = sizeof peer;
        // `server` stays 0 when the peer is unknown, or is pid 1, the init process.
        if (::getsockopt(xcb_get_file_descriptor(x.get()), SOL_SOCKET, SO_PEERCRED, &peer, &size) ==
                0 &&
            peer.pid > 1)
            server = std::int32_t(peer.pid);
        // For screen 0 the name is "WM_S0". It depends on the screen number, so it cannot be
        // listed in atomNames.
        const std::string name = "WM_S" + std::to_string(x.screen());
        const auto atom = reply(xcb_intern_atom_reply(
            x.get(), xcb_intern_atom(x.get(), 0, std::uint16_t(name.size()), name.c_str()),
            nullptr));
        if (atom)
            selection = atom->atom;
    }
    bool broken() const { return !x || xcb_connection_has_error(x.get()) != 0; }

    Connection x;
    std::int32_t server = 0;
    xcb_atom_t selection = XCB_ATOM_NONE;
};

DisplayRolesReader::DisplayRolesReader(std::string display) : display_(std::move(display)) {}
// Defined after State, whose full type is needed to destroy state_.
DisplayRolesReader::~DisplayRolesReader() = default;

// A broken connection is replaced once per call. If that fails too, the roles keep their defaults,
// and the next call tries again.
DisplayRoles DisplayRolesReader::read() {
    std::lock_guard lock(mutex_);
    if (!state_ || state_->broken())
        state_ = std::make_unique<State>(display_);
    DisplayRoles roles;
    if (state_->broken())
        return roles;
    const Connection& x = state_->x;
    roles.server = state_->server;
    // ICCCM: the window manager of a screen owns the selection WM_S<screen>. One that
    // does not still answers EWMH's check window.
    xcb_window_t owner = XCB_WINDOW_NONE;
    if (state_->selection != XCB_ATOM_NONE)
        if (const auto r = reply(xcb_get_selection_owner_reply(
                x.get(), xcb_get_selection_owner(x.get(), state_->selection), nullptr)))
            owner = r->owner;
    if (owner == XCB_WINDOW_NONE) {
        const auto check =
            values32(x.answer(x.ask(x.root(), x.atom(NetSupportingWmCheck), 1)).get());
        if (!check.empty())
            owner = check[0];
    }
    // Without client ids from the server the window manager stays unset; unlike describe(), this
    // does not fall back on _NET_WM_PID.
    if (owner != XCB_WINDOW_NONE && x.knowsClientPids()) {
        const xcb_res_client_id_spec_t wanted{owner, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        const std::uint32_t pid = clientPid(x, xcb_res_query_client_ids(x.get(), 1, &wanted));
        // Leaves out 0 (not known), 1 (init) and values that do not fit a signed pid.
        if (pid > 1 && pid <= std::uint32_t(INT32_MAX))
            roles.windowManager = std::int32_t(pid);
    }
    return roles;
}

// Connects, reads once and disconnects. Repeated readings are cheaper through a DisplayRolesReader
// that is kept, as it reuses its connection.
DisplayRoles displayRoles(const std::string& display) {
    return DisplayRolesReader(display).read();
}

std::unique_ptr<RunningApplications> systemRunningApplications() {
    return std::make_unique<LinuxRunningApplications>(std::make_shared<LinuxDesktopEntries>());
}

} // namespace platform
