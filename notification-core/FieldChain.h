// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FieldChain: what the segment scanner knows about the fields of a record body: the kind
// of one field, the packed summary of the chain of fields from one start, and the fields
// of an accepted body.

#include "notification-core/RawRecord.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace pelmora::biome {

// The most fields a record body counts.
inline constexpr int maxFields = 24;

enum FieldType : std::uint8_t { End, Text, DroppedText, UsableDouble, OtherDouble, Varint };

struct Field {
    FieldType type = End;
    std::size_t next = 0; // where the following field starts (may equal the file length)
    std::uint64_t varint = 0;
};

// What the chain of fields from one start gives a body, packed into 16 bits: the fields
// it counts (at most 24, bits 0–4), the index of its first kept text (bits 5–9) and of
// its first usable double (bits 10–14), 24 meaning none within the limit, and bit 15 set
// so that 0 can mean "not yet known" in the memo.
namespace chain {
inline constexpr std::uint16_t known = 0x8000;
inline constexpr std::uint16_t empty = known | (maxFields << 5) | (maxFields << 10);

inline unsigned count(std::uint16_t c) {
    return c & 31;
}
inline unsigned firstText(std::uint16_t c) {
    return (c >> 5) & 31;
}
inline unsigned firstDouble(std::uint16_t c) {
    return (c >> 10) & 31;
}

// Whether a body with chain `c` is a record, worked out once for all 65,536 values.
struct AcceptedTable {
    std::uint64_t bits[1024] = {};
    constexpr AcceptedTable() {
        for (unsigned c = 0; c < 65536; ++c) {
            const unsigned n = c & 31, text = (c >> 5) & 31, time = (c >> 10) & 31;
            if (n >= 2 && text < n && time < n)
                bits[c / 64] |= std::uint64_t(1) << (c % 64);
        }
    }
};
inline constexpr AcceptedTable acceptedTable;

inline bool accepted(std::uint16_t c) {
    return (acceptedTable.bits[c / 64] >> (c % 64)) & 1;
}

// The chain of a field of type `type` followed by the chain `rest`.
[[gnu::always_inline]] inline std::uint16_t prepend(FieldType type, std::uint16_t rest) {
    const unsigned n = count(rest) + (count(rest) < maxFields);
    const unsigned text = type == Text ? 0 : firstText(rest) + (firstText(rest) < maxFields);
    const unsigned time =
        type == UsableDouble ? 0 : firstDouble(rest) + (firstDouble(rest) < maxFields);
    return std::uint16_t(known | n | (text << 5) | (time << 10));
}
} // namespace chain

// Tag bytes that begin a field of wire type 0, 1 or 2: the only starts a body can have.
inline constexpr std::array<bool, 256> fieldStarts = [] {
    std::array<bool, 256> table{};
    for (int b = 8; b < 0x80; ++b)
        table[std::size_t(b)] = (b & 7) <= 2;
    return table;
}();

// The fields of one accepted body, without allocating: at most 24 of each kind.
struct FieldList {
    RawRecord::Text strings[maxFields];
    RawRecord::Double doubles[maxFields];
    RawRecord::Varint varints[maxFields];
    std::size_t stringCount = 0, doubleCount = 0, varintCount = 0;

    void clear() { stringCount = doubleCount = varintCount = 0; }
    static FieldList of(const RawRecord& r) {
        FieldList list;
        list.stringCount = std::min<std::size_t>(r.strings.size(), maxFields);
        list.doubleCount = std::min<std::size_t>(r.doubles.size(), maxFields);
        list.varintCount = std::min<std::size_t>(r.varints.size(), maxFields);
        std::copy_n(r.strings.begin(), list.stringCount, list.strings);
        std::copy_n(r.doubles.begin(), list.doubleCount, list.doubles);
        std::copy_n(r.varints.begin(), list.varintCount, list.varints);
        return list;
    }
    RawRecord toRecord() const {
        RawRecord r;
        r.strings.assign(strings, strings + stringCount);
        r.doubles.assign(doubles, doubles + doubleCount);
        r.varints.assign(varints, varints + varintCount);
        return r;
    }
};

} // namespace pelmora::biome
