// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recorder: turns the desktop's notification traffic, as a bus monitor sees it, into the
// deliveries and interactions of the notification event streams.
//
// It knows nothing of the bus library: the monitor parses each message into one of the
// event values below and hands it over, in the order the bus delivered them. Everything
// else is decided here:
//
//  * A delivery counts when the notification service's reply carries the id: a call is
//    paired with its reply by (call sender, call serial) = (reply destination, reply
//    serial). An error reply records nothing. An id of 0 (a notification the service
//    suppressed) is still a delivery, but nothing can refer to it later.
//  * Each delivery gets a fresh UUID, remembered under (service owner, id) until the
//    notification is closed, the service's owner changes (ids restart) or a day passes.
//  * One interaction per gesture: ActionInvoked "default" is code 1, any other action
//    code 3; NotificationClosed with reason 2 (dismissed by the user) is code 2 unless an
//    action of the same notification was already recorded; reasons 1, 3 and 4 make no
//    interaction. Every close of a tracked notification also goes to the sink's closed()
//    with its reason, whatever came before it. The same signal (member, id and argument) again
//    within 2 seconds is a copy and is dropped.
//  * Signals count only from the tracked owner of org.freedesktop.Notifications and with
//    the exact signatures "uu" and "us": anyone may emit a look-alike.
//  * Privacy: the events carry the application's name and the desktop-entry and
//    sender-pid hints only; summary, body, icon and actions never reach this class.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pelmora {

using Instant = std::chrono::system_clock::time_point;

namespace busnames {
inline constexpr std::string_view notifications = "org.freedesktop.Notifications";
inline constexpr std::string_view shellNotifications = "org.gnome.Shell.Notifications";
inline constexpr std::string_view gtkNotifications = "org.gtk.Notifications";
inline constexpr std::string_view bus = "org.freedesktop.DBus";
} // namespace busnames

// org.freedesktop.Notifications.Notify, with only what names the application.
struct NotifyCall {
    Instant at;
    std::string sender;      // the caller's unique name
    std::string destination; // the well-known name or the service's unique name
    std::uint32_t serial = 0;
    std::string appName;
    std::string desktopEntry;              // the "desktop-entry" hint, if it was a string
    std::optional<std::int64_t> senderPid; // the "sender-pid" hint, if it was a number
};

// org.gtk.Notifications.AddNotification(app_id, id, notification): GLib's way on GNOME.
struct AddNotificationCall {
    Instant at;
    std::string sender;
    std::string destination;
    std::uint32_t serial = 0;
    std::string appId;
};

struct MethodReturn {
    Instant at;
    std::string sender;
    std::string destination;
    std::uint32_t replySerial = 0;
    std::optional<std::uint32_t> id; // the body's one "u", when that is the body
};

struct ErrorReply {
    Instant at;
    std::string sender;
    std::string destination;
    std::uint32_t replySerial = 0;
};

// A signal of the org.freedesktop.Notifications interface. The arguments are filled
// only when the signature is the expected one.
struct ServiceSignal {
    Instant at;
    std::string sender;
    std::string member;    // "NotificationClosed" or "ActionInvoked"
    std::string signature; // as the message declares it
    std::uint32_t id = 0;
    std::uint32_t reason = 0; // NotificationClosed
    std::string actionKey;    // ActionInvoked
};

// org.freedesktop.DBus.NameOwnerChanged; an empty owner means none.
struct NameOwnerChanged {
    Instant at;
    std::string sender;
    std::string name;
    std::string oldOwner;
    std::string newOwner;
};

// The interaction codes of the usage stream.
enum class ActionCode : std::uint64_t {
    defaultAction = 1, // the notification itself was clicked
    dismissed = 2,     // closed by the user
    otherAction = 3,   // one of its buttons was clicked
};

// Where the recorder's decisions go (the stream files, or a test's list).
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // A notification reached the user. `appName` is the text the sender gave, cleaned
    // like the key (possibly empty).
    virtual void delivery(Instant at, const std::string& uuid, const std::string& key,
                          const std::string& appName) = 0;
    virtual void interaction(Instant at, const std::string& uuid, const std::string& key,
                             ActionCode code) = 0;
    // The service closed a notification it delivered, with NotificationClosed's reason
    // as the service gave it (1 expired, 2 dismissed by the user, 3 closed by the
    // application, 4 undefined; other values as they came). Dropped by default.
    virtual void closed(Instant /*at*/, const std::string& /*uuid*/, const std::string& /*key*/,
                        std::uint32_t /*reason*/) {}
};

// A random (version 4) UUID in upper case, 36 characters.
std::string randomUUID();

// Text as the streams can hold it: bytes that are not UTF-8 repaired, line breaks
// (U+000A to U+000D, U+0085, U+2028, U+2029) removed, spaces and tabs trimmed.
std::string cleanText(std::string_view text);

// Whether a desktop id names an installed entry.
using EntryInstalled = std::function<bool(std::string_view id)>;

// The key that names the application: the first of the GTK application id, the
// desktop-entry hint, and the application's name that is not empty once cleaned, else
// "unknown.app". The hint is kept as given, except that a trailing ".desktop" (a file
// name rather than an id) is removed when the hint as given is not the id of an entry
// that `installed` knows: "org.telegram.desktop" is such an id. A candidate that the
// stream reader would take for a notification UUID cannot name an application there
// and is passed over.
std::string applicationKey(std::string_view gtkAppId, std::string_view desktopEntry,
                           std::string_view appName, const EntryInstalled& installed = {});

// How long the recorder remembers things.
struct RecorderLimits {
    std::chrono::seconds callLifetime{120}; // a call whose reply never came
    // The calls awaiting their reply. The session bus lets one client await at most
    // 50,000 replies (max_replies_per_connection), so a burst of one client is kept
    // whole; the bound only keeps many clients together from growing memory without
    // end (some 250 bytes a call).
    std::size_t maxPendingCalls = 50'000;
    std::chrono::seconds idLifetime{86'400}; // a notification never closed
    std::chrono::milliseconds copyWindow{2000};
};

class Recorder {
public:
    using UUIDSource = std::function<std::string()>;

    using Limits = RecorderLimits;
    // One line of text for the user, without a line break.
    using Report = std::function<void(const std::string&)>;

    // `installed` tells the desktop-entry hints that are ids from those that are file
    // names (see applicationKey); without it every trailing ".desktop" is removed.
    // `report` hears once when a call had to be dropped for maxPendingCalls.
    explicit Recorder(RecordSink& sink, UUIDSource uuids = randomUUID, Limits limits = {},
                      EntryInstalled installed = {}, Report report = {});

    // The owner of a watched name as asked at start; empty when it has none.
    void setOwner(std::string_view name, std::string owner);
    std::string owner(std::string_view name) const;

    void handle(const NotifyCall& call);
    void handle(const AddNotificationCall& call);
    void handle(const MethodReturn& reply);
    void handle(const ErrorReply& error);
    void handle(const ServiceSignal& signal);
    void handle(const NameOwnerChanged& change);

    std::size_t pendingCalls() const { return calls_.size(); }
    // Calls given up unanswered because too many awaited their reply.
    std::size_t droppedCalls() const { return droppedCalls_; }
    std::size_t trackedNotifications() const { return notifications_.size(); }

private:
    struct Call {
        Instant at;
        std::string key;
        std::string appName;
        bool gtk = false;        // an AddNotification: its reply has no id
        std::uint64_t order = 0; // its place in callOrder_
    };
    struct Tracked {
        std::string uuid;
        std::string key;
        Instant deliveredAt;
        bool actionRecorded = false;
    };
    struct Copy {
        Instant at;
        std::string member;
        std::uint32_t id;
        std::string argument;
    };
    using CallKey = std::pair<std::string, std::uint32_t>; // (caller, serial)

    bool isForwardedCopy(std::string_view sender) const;
    void addCall(const std::string& sender, std::uint32_t serial, Call call);
    void eraseCall(std::map<CallKey, Call>::iterator call);
    void forgetOldCalls(Instant now);
    void forgetOldNotifications(Instant now);
    bool isCopy(const ServiceSignal& signal, std::string argument);

    RecordSink& sink_;
    UUIDSource uuids_;
    Limits limits_;
    EntryInstalled installed_;
    std::map<std::string, std::string, std::less<>> owners_;
    Report report_;
    std::map<CallKey, Call> calls_;
    // Arrival order → call: the oldest call is the first, and an answered call leaves at
    // once, so that memory follows the calls still awaited, not the traffic.
    std::map<std::uint64_t, CallKey> callOrder_;
    std::uint64_t nextOrder_ = 0;
    std::size_t droppedCalls_ = 0;
    std::unordered_map<std::uint32_t, Tracked> notifications_; // of the current owner
    std::deque<std::pair<Instant, std::uint32_t>> deliveryOrder_;
    std::deque<Copy> recentSignals_;
};

} // namespace pelmora
