// SPDX-License-Identifier: GPL-3.0-or-later
#include "pelmora-recorder/Recorder.h"

#include "notification-core/BiomeReader.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <sys/random.h>

namespace pelmora {

namespace {

// Compared with the end of a hint only after cleaning, so a hint followed by a line break or
// spaces still matches.
constexpr std::string_view desktopSuffix = ".desktop";
constexpr std::string_view unknownApp = "unknown.app";
constexpr std::uint32_t dismissedByUser = 2;

// The whole cleaned hint is looked up before anything is cut. "mail.desktop" becomes "mail" unless
// `installed` knows "mail.desktop" itself; without a callback the suffix goes every time. A bare
// ".desktop" that is not installed becomes empty, which applicationKey then passes over.
std::string desktopEntryKey(std::string_view entry, const EntryInstalled& installed) {
    std::string cleaned = cleanText(entry);
    if (cleaned.ends_with(desktopSuffix) && !(installed && installed(cleaned)))
        cleaned.resize(cleaned.size() - desktopSuffix.size());
    return cleaned;
}

// Expects cleaned text, so that a field of nothing but blanks arrives here as an empty string.
bool canNameApplication(const std::string& candidate) {
    return !candidate.empty() && !BiomeReader::isUUID(candidate);
}

} // namespace

std::string randomUUID() {
    unsigned char b[16];
    std::size_t got = 0;
    // getrandom may fill only part of the buffer or be interrupted by a signal, so the loop asks
    // for the remainder until all 16 bytes are there.
    while (got < sizeof b) {
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n > 0) {
            got += std::size_t(n);
        } else if (errno != EINTR) {
            // No kernel randomness (never on a supported kernel): a seeded engine still
            // gives distinct UUIDs, which is all the streams need.
            static std::mt19937_64 engine{std::random_device{}()};
            for (auto& byte : b)
                byte = static_cast<unsigned char>(engine());
            got = sizeof b;
        }
    }
    // Only the high half of the byte is replaced: 0xAB becomes 0x4B, so the third group of the
    // text starts with 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    // The top two bits become binary 10: 0xFF turns into 0xBF, so the fourth group starts with 8,
    // 9, A or B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    // 32 hex digits, four hyphens and the terminating null.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// Repair has to come first, because the loop below steps through whole UTF-8 characters. Removed
// line breaks leave no space behind: "New\nMail" becomes "NewMail".
std::string cleanText(std::string_view text) {
    const std::string repaired = platform::utf8::repaired(text);
    std::string out;
    out.reserve(repaired.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(repaired.data());
    const std::size_t n = repaired.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t len = platform::utf8::charLength(s, n, i);
        // The single bytes 0x0A to 0x0D, then the encoded forms of U+0085 (C2 85), U+2028 (E2 80
        // A8) and U+2029 (E2 80 A9). The length is tested before the later bytes are read, which
        // keeps the reads inside the text.
        const bool lineBreak = (s[i] >= 0x0A && s[i] <= 0x0D) ||
                               (len == 2 && s[i] == 0xC2 && s[i + 1] == 0x85) ||
                               (len == 3 && s[i] == 0xE2 && s[i + 1] == 0x80 &&
                                (s[i + 2] == 0xA8 || s[i + 2] == 0xA9));
        if (!lineBreak)
            out.append(repaired, i, len);
        i += len;
    }
    // Trimming follows the removal of line breaks, so that "Mail \n" loses its space as well. Text
    // with nothing left must return here, since substr would throw on npos.
    const auto first = out.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

// Each candidate is cleaned before it is judged, and the first usable one wins. `installed`
// matters only to the desktop-entry hint; the other two keep a trailing ".desktop".
std::string applicationKey(std::string_view gtkAppId, std::string_view desktopEntry,
                           std::string_view appName, const EntryInstalled& installed) {
    if (std::string key = cleanText(gtkAppId); canNameApplication(key))
        return key;
    if (std::string key = desktopEntryKey(desktopEntry, installed); canNameApplication(key))
        return key;
    if (std::string key = cleanText(appName); canNameApplication(key))
        return key;
    return std::string(unknownApp);
}

Recorder::Recorder(RecordSink& sink, UUIDSource uuids, Limits limits, EntryInstalled installed,
                   Report report)
    : sink_(sink), uuids_(std::move(uuids)), limits_(limits), installed_(std::move(installed)),
      report_(std::move(report)) {}

void Recorder::setOwner(std::string_view name, std::string owner) {
    // Compared with the stored owner before that is overwritten, so hearing the same owner again
    // keeps the tracked notifications. Calls still awaiting a reply stay too; their replies are
    // then checked against the new owner.
    if (name == busnames::notifications && owner != this->owner(name)) {
        notifications_.clear();
        deliveryOrder_.clear();
        recentSignals_.clear();
    }
    owners_[std::string(name)] = std::move(owner);
}

// Empty both for a name that was never set and for one without an owner. The call and reply
// handlers then skip their check of the service, while the signal handler ignores the signal.
std::string Recorder::owner(std::string_view name) const {
    const auto found = owners_.find(name);
    return found == owners_.end() ? std::string() : found->second;
}

bool Recorder::isForwardedCopy(std::string_view sender) const {
    // A notification service that passes a call on to another (GNOME's helper and its
    // shell) must not count it twice: calls made by the services themselves are copies.
    for (auto name : {busnames::notifications, busnames::shellNotifications})
        if (const auto o = owner(name); !o.empty() && o == sender)
            return true;
    return false;
}

// Expired calls go first, so they are not counted as dropped. With the default limit, call 50,001
// pushes out the oldest and leaves 50,000 waiting.
void Recorder::addCall(const std::string& sender, std::uint32_t serial, Call call) {
    forgetOldCalls(call.at);
    CallKey key{sender, serial};
    if (const auto same = calls_.find(key); same != calls_.end())
        eraseCall(same); // the caller's serials wrapped: the old call's reply cannot come
    // The second condition ends the loop for a limit of 0, where the size test alone would stay
    // true with nothing left to erase.
    while (calls_.size() >= limits_.maxPendingCalls && !callOrder_.empty()) {
        eraseCall(calls_.find(callOrder_.begin()->second));
        if (droppedCalls_++ == 0 && report_)
            report_("more than " + std::to_string(limits_.maxPendingCalls) +
                    " notifications await their reply at once; the oldest are not recorded");
    }
    call.order = nextOrder_++;
    // Takes a copy of the key, which the next line moves away. Both maps must gain and lose a call
    // together, because the order map is used to find the oldest entry in calls_.
    callOrder_.emplace(call.order, key);
    calls_.emplace(std::move(key), std::move(call));
}

void Recorder::eraseCall(std::map<CallKey, Call>::iterator call) {
    // The order number is read through the iterator, so this has to happen before the call itself
    // is erased.
    callOrder_.erase(call->second.order);
    calls_.erase(call);
}

// Walks from the earliest arrival and stops at the first call still within its lifetime. A call
// exactly 120 seconds old is kept under the default limits.
void Recorder::forgetOldCalls(Instant now) {
    while (!callOrder_.empty()) {
        const auto oldest = calls_.find(callOrder_.begin()->second);
        if (now - oldest->second.at <= limits_.callLifetime)
            break;
        eraseCall(oldest);
    }
}

void Recorder::forgetOldNotifications(Instant now) {
    while (!deliveryOrder_.empty() && now - deliveryOrder_.front().first > limits_.idLifetime) {
        // These are references into the front element, so it is popped only after their last use.
        // The id may be missing from notifications_ by now, because a close erases it there but
        // leaves its entry in this queue.
        const auto& [at, id] = deliveryOrder_.front();
        const auto found = notifications_.find(id);
        // A later delivery under the same id (a replacement) keeps the entry.
        if (found != notifications_.end() && found->second.deliveredAt == at)
            notifications_.erase(found);
        deliveryOrder_.pop_front();
    }
}

void Recorder::handle(const NotifyCall& call) {
    if (isForwardedCopy(call.sender))
        return;
    const std::string service = owner(busnames::notifications);
    // A call may be addressed to the well-known name or straight to its owner. While the owner is
    // unknown, any destination is accepted.
    if (call.destination != busnames::notifications && !service.empty() &&
        call.destination != service)
        return;
    // Nothing reaches the sink yet; the call waits here until handle(MethodReturn) finds it by
    // sender and serial.
    addCall(call.sender, call.serial,
            Call{call.at, applicationKey({}, call.desktopEntry, call.appName, installed_),
                 cleanText(call.appName), false});
}

// The application id is the sole candidate for the key, so an unusable one gives "unknown.app".
void Recorder::handle(const AddNotificationCall& call) {
    const std::string service = owner(busnames::gtkNotifications);
    if (call.destination != busnames::gtkNotifications && !service.empty() &&
        call.destination != service)
        return;
    addCall(call.sender, call.serial,
            Call{call.at, applicationKey(call.appId, {}, {}), std::string(), true});
}

void Recorder::handle(const MethodReturn& reply) {
    forgetOldCalls(reply.at);
    forgetOldNotifications(reply.at);
    const auto found = calls_.find(CallKey{reply.destination, reply.replySerial});
    if (found == calls_.end())
        return;
    const Call& call = found->second;
    const std::string service =
        owner(call.gtk ? busnames::gtkNotifications : busnames::notifications);
    // A reply from anyone but the service leaves the call pending, so that the real reply can
    // still match it.
    if (!service.empty() && reply.sender != service)
        return;
    if (!call.gtk && !reply.id) {
        eraseCall(found); // answered, but not with an id: not the reply of a Notify
        return;
    }
    const std::string uuid = uuids_();
    sink_.delivery(reply.at, uuid, call.key, call.appName);
    // A reused id gets a fresh UUID and a cleared actionRecorded, so later signals refer to the
    // replacement.
    if (!call.gtk && *reply.id != 0) {
        notifications_.insert_or_assign(*reply.id, Tracked{uuid, call.key, reply.at, false});
        deliveryOrder_.emplace_back(reply.at, *reply.id);
    }
    // Comes last because `call` refers into the entry being erased.
    eraseCall(found);
}

// Frees the pending entry at once instead of letting it wait out its lifetime.
void Recorder::handle(const ErrorReply& error) {
    if (const auto found = calls_.find(CallKey{error.destination, error.replySerial});
        found != calls_.end())
        eraseCall(found);
}

// Also remembers each new signal. A dropped copy is not stored, so the window runs from the first
// one: after a signal at 0 s, a repeat at 1.5 s is dropped and one at 2.5 s counts again.
bool Recorder::isCopy(const ServiceSignal& signal, std::string argument) {
    while (!recentSignals_.empty() && signal.at - recentSignals_.front().at > limits_.copyWindow)
        recentSignals_.pop_front();
    for (const auto& seen : recentSignals_)
        if (seen.member == signal.member && seen.id == signal.id && seen.argument == argument)
            return true;
    recentSignals_.push_back(Copy{signal.at, signal.member, signal.id, std::move(argument)});
    return false;
}

void Recorder::handle(const ServiceSignal& signal) {
    const std::string service = owner(busnames::notifications);
    if (service.empty() || signal.sender != service)
        return;
    forgetOldNotifications(signal.at);
    if (signal.member == "ActionInvoked" && signal.signature == "us") {
        if (isCopy(signal, signal.actionKey))
            return;
        const auto found = notifications_.find(signal.id);
        if (found == notifications_.end())
            return;
        sink_.interaction(signal.at, found->second.uuid, found->second.key,
                          signal.actionKey == "default" ? ActionCode::defaultAction
                                                        : ActionCode::otherAction);
        // Keeps a following close with reason 2 from adding a dismissal for the same gesture.
        found->second.actionRecorded = true;
    } else if (signal.member == "NotificationClosed" && signal.signature == "uu") {
        if (isCopy(signal, std::to_string(signal.reason)))
            return;
        const auto found = notifications_.find(signal.id);
        if (found == notifications_.end())
            return;
        if (signal.reason == dismissedByUser && !found->second.actionRecorded)
            sink_.interaction(signal.at, found->second.uuid, found->second.key,
                              ActionCode::dismissed);
        sink_.closed(signal.at, found->second.uuid, found->second.key, signal.reason);
        // Erased only after the sink has used its UUID and key; a later signal for this id finds
        // nothing.
        notifications_.erase(found);
    }
}

// Only the bus itself may announce owners. An empty new owner is stored as well, which clears the
// tracked notifications and makes signals ignored until an owner appears.
void Recorder::handle(const NameOwnerChanged& change) {
    if (change.sender != busnames::bus)
        return;
    if (change.name != busnames::notifications && change.name != busnames::shellNotifications &&
        change.name != busnames::gtkNotifications)
        return;
    setOwner(change.name, change.newOwner);
}

} // namespace pelmora
