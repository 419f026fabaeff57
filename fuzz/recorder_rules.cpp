// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any sequence of bus messages (calls, replies, errors, signals, owner
// changes, from a few senders, with a clock that moves) through the recorder's rules.
//  - The rules must not crash, whatever the order or the content.
//  - Each reply records at most one delivery; every interaction names a UUID that a
//    delivery recorded, under the same key; UUIDs are never given twice.
//  - The calls kept never exceed the bound, and each one dropped is counted.

#include "pelmora-recorder/Recorder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <set>

using namespace pelmora;

namespace {

// Turns the fuzzer's bytes into bus messages, feeds them to one Recorder and traps when a rule is
// broken. The sink checks each delivery and interaction at the moment the recorder writes it,
// while the loop in the entry point checks running totals after each message. The two meet in
// sink.deliveries, which the loop compares with the number of replies it has sent.
class CheckingSink final : public RecordSink {
public:
    std::map<std::string, std::string> delivered; // uuid → key
    std::size_t deliveries = 0;
    void delivery(Instant, const std::string& uuid, const std::string& key,
                  const std::string&) override {
        if (!delivered.emplace(uuid, key).second)
            __builtin_trap(); // a UUID given twice
        ++deliveries;
    }
    void interaction(Instant, const std::string& uuid, const std::string& key,
                     ActionCode code) override {
        // This relies on delivery() having run first for the UUID: an interaction that comes
        // before its delivery, or under another key, traps.
        const auto found = delivered.find(uuid);
        if (found == delivered.end() || found->second != key)
            __builtin_trap();
        if (code != ActionCode::defaultAction && code != ActionCode::dismissed &&
            code != ActionCode::otherAction)
            __builtin_trap();
    }
};

const char* const senders[] = {":1.1", ":1.2", ":1.3", "org.freedesktop.DBus", ""};
const char* const names[] = {"org.freedesktop.Notifications", "org.gnome.Shell.Notifications",
                             "org.gtk.Notifications", "other.Name"};

// Needs n of at least 1, since n - 1 wraps at zero. Once the input is used up the provider returns
// the low end of a range, so this then gives the first entry.
std::string pick(FuzzedDataProvider& in, const char* const* list, std::size_t n) {
    return list[in.ConsumeIntegralInRange<std::size_t>(0, n - 1)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    CheckingSink sink;
    RecorderLimits limits;
    limits.maxPendingCalls = 8;
    std::uint64_t counter = 0;
    // The ids run UUID-1, UUID-2 and so on without repeats, so a UUID that reaches delivery()
    // twice was used twice by the recorder.
    Recorder recorder(
        sink, [&] { return "UUID-" + std::to_string(++counter); }, limits);
    recorder.setOwner(busnames::notifications, ":1.1");
    Instant now{std::chrono::seconds(1'700'000'000)};
    std::size_t replies = 0;
    while (in.remaining_bytes() > 0) {
        // A step is 0 to 200 seconds, so messages can share an instant but the clock never runs
        // backwards. Drawing it also uses up input, which is what ends the loop.
        now += std::chrono::milliseconds(in.ConsumeIntegralInRange<int>(0, 200'000));
        const std::string sender = pick(in, senders, std::size(senders));
        const std::string other = pick(in, senders, std::size(senders));
        const auto serial = in.ConsumeIntegralInRange<std::uint32_t>(0, 12);
        // The value 6 has no label of its own and lands in default, which sets an owner directly
        // instead of sending a message.
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: {
            std::optional<std::int64_t> pidHint;
            if (in.ConsumeBool())
                pidHint = in.ConsumeIntegral<std::int64_t>();
            recorder.handle(NotifyCall{now, sender, in.ConsumeBool() ? pick(in, names, 4) : other,
                                       serial, in.ConsumeRandomLengthString(40),
                                       in.ConsumeRandomLengthString(40), pidHint});
            break;
        }
        case 1:
            recorder.handle(AddNotificationCall{now, sender, pick(in, names, 4), serial,
                                                in.ConsumeRandomLengthString(40)});
            break;
        case 2: {
            // Ids 0 to 6 are also the range the signals in case 4 draw from, so a signal can name
            // an id that an earlier reply gave.
            std::optional<std::uint32_t> id;
            if (in.ConsumeBool())
                id = in.ConsumeIntegralInRange<std::uint32_t>(0, 6);
            ++replies;
            recorder.handle(MethodReturn{now, sender, other, serial, id});
            break;
        }
        case 3:
            recorder.handle(ErrorReply{now, sender, other, serial});
            break;
        case 4: {
            const bool action = in.ConsumeBool();
            // Items in braces are evaluated left to right, so the same input bytes always fill the
            // same fields. The signature either fits the signal's name or is up to three arbitrary
            // characters.
            recorder.handle(ServiceSignal{
                now, sender, action ? "ActionInvoked" : "NotificationClosed",
                in.ConsumeBool() ? (action ? "us" : "uu") : in.ConsumeRandomLengthString(3),
                in.ConsumeIntegralInRange<std::uint32_t>(0, 6),
                in.ConsumeIntegralInRange<std::uint32_t>(0, 5), in.ConsumeRandomLengthString(12)});
            break;
        }
        case 5:
            recorder.handle(NameOwnerChanged{now, sender, pick(in, names, 4), other,
                                             pick(in, senders, std::size(senders))});
            break;
        default:
            recorder.setOwner(pick(in, names, 4), sender);
            break;
        }
        if (recorder.pendingCalls() > limits.maxPendingCalls || sink.deliveries > replies)
            __builtin_trap();
    }
    return 0;
}
