/*
 * Scans a segment's bytes for records by trying a parse at successive positions. parseSegment
 * picks the starts, parseFields reads tagged fields from one of them, and acceptable decides
 * whether the result counts as a record. After a hit, fieldsEnd walks again from the same start to
 * find where scanning resumes; after a miss the scan moves one byte on.
 */
#include "ReferenceReader.h"

#include "platform/JsonWriter.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace reference {

namespace {

using pelmora::RawRecord;
using Bytes = std::string_view;

std::uint8_t at(Bytes b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// The lead byte alone sets the length, and continuation bytes are read without a bounds check,
// hence the need for valid input. E2 80 A8 gives 0x2, then 0x80, then 0x2028, a line break.
bool hasLineBreak(std::string_view text) {
    // Decode code points of (already valid) UTF-8 and look for the line breaks.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            len = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        if ((cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029)
            return true;
        i += len;
    }
    return false;
}

// Gathers fields from s until a malformed one, the end of the bytes or the 24th field, and keeps
// what came before the stop. Fewer than two fields give nullopt.
std::optional<RawRecord> parseFields(Bytes b, std::size_t s) {
    const std::size_t n = b.size();
    if (s >= n)
        return std::nullopt;
    RawRecord r;
    int count = 0;
    std::size_t pos = s;
    for (;;) {
        const std::uint8_t tag = at(b, pos);
        // Tags are a single byte, so field numbers run from 1 to 15: 0x19 is field 3, wire type 1.
        if (tag < 8 || tag >= 0x80)
            break;
        const int field = tag >> 3;
        const int wire = tag & 7;
        if (wire == 1) {
            if (n - pos < 9)
                break;
            double d;
            std::memcpy(&d, b.data() + pos + 1, 8);
            r.doubles.push_back({field, d});
            pos += 9;
        } else if (wire == 2) {
            if (pos == n - 1)
                break;
            const std::size_t length = at(b, pos + 1);
            if (length == 0 || pos + 2 + length > n)
                break;
            const std::string_view text = b.substr(pos + 2, length);
            // A rejected text is left out of the record but is still stepped over and counted as a
            // field.
            if (platform::json::isValidUtf8(text) && !hasLineBreak(text))
                r.strings.push_back({field, text});
            pos += 2 + length;
        } else if (wire == 0) {
            std::uint64_t value = 0;
            std::size_t i = pos + 1;
            int shift = 0;
            bool endBody = false;
            int byteIndex = 0;
            for (;;) {
                // Bytes that end mid-number keep the value gathered so far; pos then becomes n,
                // which ends the body.
                if (i >= n) {
                    break;
                }
                const std::uint8_t byte = at(b, i);
                ++byteIndex;
                if (byteIndex == 10 && (byte & 0x80)) {
                    endBody = true;
                    break;
                }
                // Low seven bits come first: 96 01 gives 0x16 + (1 << 7) = 150.
                value |= std::uint64_t(byte & 0x7F) << shift;
                shift += 7;
                ++i;
                if (!(byte & 0x80))
                    break;
            }
            if (endBody)
                break;
            r.varints.push_back({field, value});
            pos = i;
        } else {
            break;
        }
        ++count;
        if (count == 24 || pos >= n)
            break;
    }
    if (count < 2)
        return std::nullopt;
    return r;
}

// Steps by field sizes alone, without parseFields' limits on field count, empty texts or varint
// length, so it can run further than the record did. For p < n the result is greater than p, which
// keeps the scan moving; a double cut short can put it past n.
std::size_t fieldsEnd(Bytes b, std::size_t p) {
    const std::size_t n = b.size();
    for (;;) {
        if (p >= n)
            return p;
        const std::uint8_t tag = at(b, p);
        if (tag < 8 || tag >= 0x80)
            return p + 1;
        const int wire = tag & 7;
        if (wire == 2) {
            if (p + 1 > n - 1)
                return p + 1;
            const std::size_t q = p + 2 + at(b, p + 1);
            if (q > n)
                return p + 2;
            p = q;
        } else if (wire == 1) {
            p += 9;
        } else if (wire == 0) {
            std::size_t i = p + 1;
            while (i < n && (at(b, i) & 0x80))
                ++i;
            if (i >= n)
                return n;
            p = i + 1;
        } else {
            return p + 1;
        }
        if (p >= n)
            return p;
    }
}

bool acceptable(const RawRecord& r) {
    bool time = false;
    for (const auto& d : r.doubles)
        if (pelmora::BiomeReader::normalizeEpoch(d.value))
            time = true;
    return time && !r.strings.empty();
}

} // namespace

std::vector<RawRecord> parseSegment(std::string_view b) {
    std::vector<RawRecord> records;
    if (b.size() < 41)
        return records;
    const std::size_t end = b.size() - 4;
    std::size_t position = 32;
    while (position < end) {
        if (at(b, position) == 0) {
            while (position < b.size() && at(b, position) == 0)
                ++position;
            if (position >= b.size() || position >= end)
                break;
        }
        bool found = false;
        // The start eight bytes ahead wins when both would give an acceptable record.
        for (std::size_t start : {position + 8, position}) {
            auto r = parseFields(b, start);
            if (r && acceptable(*r)) {
                records.push_back(std::move(*r));
                position = fieldsEnd(b, start);
                found = true;
                break;
            }
        }
        if (!found)
            ++position;
    }
    return records;
}

} // namespace reference
