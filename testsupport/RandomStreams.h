// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Random stream files full of the cases that decide pairing, naming and ordering: UUIDs
// and applications from small sets (so that they meet again), agents with and without
// the system markers, times that just pair or just miss, times in milliseconds, in
// seconds since 2001 and three days ahead.

#include "notification-core/SegmentWriter.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pelmora {

struct RandomStreams {
    std::mt19937_64 rng;
    double time = 1'700'000'000.0 - 5000;

    // Out of 8, how many UUIDs are new ones rather than one of the small set.
    unsigned freshUUIDs = 0;
    std::uint64_t made = 0;
    std::vector<std::string> recent;

    explicit RandomStreams(std::uint64_t seed) : rng(seed) {}

    template <class T> const T& pick(const std::vector<T>& from) {
        return from[rng() % from.size()];
    }

    std::string uuid() {
        static const std::vector<std::string> uuids = {
            "0F8E8C36-6B54-4C5B-9D3A-6F0A8E1B2C3D", "A1B2C3D4-1111-4222-8333-944455556666",
            "xxxxxxxx-xxxx-xxxxxxxxxxxxxxxxxxxxxx", "通知通知通知通知-xxxx-xxxxxxxxxxxxxxxxxxxxxx",
            "11111111-2222-3333-4444-555555555555"};
        if (rng() % 8 < freshUUIDs) {
            // Half of them seen before, so that interactions find their deliveries.
            if (!recent.empty() && rng() % 2)
                return recent[rng() % recent.size()];
            std::string fresh = "00000000-0000-0000-0000-000000000000";
            const std::string digits = std::to_string(++made);
            fresh.replace(fresh.size() - digits.size(), digits.size(), digits);
            if (recent.size() == 16)
                recent.erase(recent.begin());
            recent.push_back(fresh);
            return fresh;
        }
        return pick(uuids);
    }
    std::string app() {
        static const std::vector<std::string> apps = {"com.apple.MobileSMS",
                                                      "com.tencent.xinWeChat", "unknown.app",
                                                      "NoDotApp", "com.apple.mail"};
        return pick(apps);
    }
    std::string agent() {
        static const std::vector<std::string> agents = {"usernotificationsd", "x_SYSTEM_CENTER_y",
                                                        "com.apple.notificationcenterui", "agent",
                                                        ""};
        return pick(agents);
    }
    double nextTime() {
        switch (rng() % 8) {
        case 0:
            break; // the same instant
        case 1:
            time += 1.999;
            break; // just close enough to pair
        case 2:
            time += 2.0;
            break; // just too far
        case 3:
            return time + 3 * 86'400; // three days ahead: no event
        case 4:
            time += 0.5;
            return time * 1000; // milliseconds
        case 5:
            time += 0.25;
            return time - 978'307'200.0; // seconds since 2001
        default:
            time += double(rng() % 5000) / 1000;
            break;
        }
        return time;
    }

    RecordBody record(bool usage) {
        RecordBody b;
        std::vector<std::string> strings;
        switch (rng() % (usage ? 4 : 6)) {
        case 0:
            strings = {uuid(), agent()};
            break;
        case 1:
            strings = {app()};
            break;
        case 2:
            strings = {app(), agent()};
            break;
        case 3:
            strings = {uuid(), app()};
            break;
        case 4:
            strings = {agent(), uuid()};
            break;
        default:
            strings = {uuid()};
            break;
        }
        int field = 1;
        for (const auto& s : strings)
            if (!s.empty())
                b.text(field++, s);
        if (rng() % 3 == 0)
            b.varint(field++, rng() % 4 == 0 ? ~0ULL : rng() % 9);
        b.number(field, nextTime());
        if (b.bytes().size() < 12) // nothing but a time: give it a text
            b.text(field + 1, app());
        return b;
    }

    std::string segment(bool usage) {
        SegmentWriter w;
        for (int i = int(rng() % 40); i > 0; --i)
            w.append(record(usage), rng() % 5 ? SegmentWriter::Framing::WithPrefix
                                              : SegmentWriter::Framing::BodyOnly);
        return w.contents();
    }
};

} // namespace pelmora
