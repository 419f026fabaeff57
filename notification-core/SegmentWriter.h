// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SegmentWriter: writes event-stream segment files in the framing BiomeReader reads.
//
// A file is a 32-byte header, the records, and a 4-byte tail. Each record is an 8-byte
// prefix (the body length and the constant 1, both 32-bit little-endian) followed by
// its body, or the body alone; after each record come zero bytes up to the next
// multiple of 4, at least one, so that the reader's scan resumes exactly at the next
// record. The header starts with the magic "PLMSEG01"; the reader checks none of it.
//
// A body without the prefix is read correctly only if no plausible body starts 8 bytes
// into it (the reader tries that position first); prefixed records have no such catch.
// Bodies are written as given: a body the reader rejects (one field only, no usable
// time) is skipped by it byte by byte, as in any damaged file.

#include "platform/FileAccess.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

// A record body in the protocol-buffer wire encoding, built field by field. Field
// numbers are 1 to 15 (one tag byte).
class RecordBody {
public:
    // Wire type 2. At most 255 bytes: longer text is cut at the last whole UTF-8
    // character that fits. Empty text is written as length 0, which ends a body.
    RecordBody& text(int field, std::string_view value);
    // Wire type 1: the eight bytes of the double, little-endian.
    RecordBody& number(int field, double value);
    // Wire type 0: base-128, least significant group first.
    RecordBody& varint(int field, std::uint64_t value);
    // Any bytes, for damaged or hostile bodies.
    RecordBody& raw(std::string_view bytes);

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class SegmentWriter {
public:
    enum class Framing { WithPrefix, BodyOnly };
    static constexpr std::size_t headerSize = 32;
    static constexpr std::size_t tailSize = 4;

    SegmentWriter& append(const RecordBody& body, Framing framing = Framing::WithPrefix);
    // Bytes placed into the record area as they are (no prefix, no padding).
    SegmentWriter& appendRaw(std::string_view bytes);

    // The whole file: header, records, tail.
    std::string contents() const;
    // The record area alone. Every record ends on a multiple of 4, so a file grows by
    // overwriting its tail with these bytes and a new tail: the result is byte for byte
    // the contents() of all its records written at once.
    const std::string& records() const { return records_; }
    void clear() { records_.clear(); }

    // How much of `file` is this writer's header followed by whole prefixed records,
    // each with its padding: where a file cut short in the middle of a record (a crash
    // during an append) is cut back to before its tail is written again. 0 when the
    // file does not begin with this writer's header (a file it did not write).
    static std::size_t wholeRecordsEnd(std::string_view file);
    // Writes contents() to `path` through a temporary file whose name begins with "."
    // (which the reader never reads) renamed into place. Returns 0 or the errno.
    int write(const platform::FileAccess& files, const std::string& path) const;

private:
    std::string records_;
};

} // namespace pelmora
