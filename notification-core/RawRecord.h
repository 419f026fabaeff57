// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RawRecord: one decoded record body of a stream segment, before anything is made of it.

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelmora {

// One decoded record body: its fields by kind, each list in body order. The field
// numbers are kept but nothing decides by them. Texts are views into the bytes given to
// parseSegment and stay valid as long as those bytes do.
struct RawRecord {
    struct Text {
        int field = 0;
        std::string_view value;
        bool operator==(const Text&) const = default;
    };
    struct Double {
        int field = 0;
        double value = 0;
        bool operator==(const Double&) const = default;
    };
    struct Varint {
        int field = 0;
        std::uint64_t value = 0;
        bool operator==(const Varint&) const = default;
    };
    std::vector<Text> strings;
    std::vector<Double> doubles;
    std::vector<Varint> varints;

    bool operator==(const RawRecord&) const = default;
};

} // namespace pelmora
