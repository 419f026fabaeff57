// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/SegmentWriter.h"

#include <cstring>

namespace pelmora {

namespace {

// Builds segment files in memory. A body gathers its fields in call order, each behind a one-byte
// tag; append frames it and pads the record area, and contents wraps that area in header and tail,
// which write then hands to the file layer. Going the other way, wholeRecordsEnd walks a file by
// the same framing rules, so a change to prefix or padding in append must be made there too.
void appendLittleEndian32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// The field number goes above the three wire type bits: field 15 with type 2 gives 0x7A. The mask
// keeps the tag below 0x80.
char tag(int field, int wireType) {
    return char(((field & 15) << 3) | wireType);
}

} // namespace

RecordBody& RecordBody::text(int field, std::string_view value) {
    if (value.size() > 255) {
        // value[cut] is the first byte dropped. With a three-byte character at 254 to 256,
        // value[255] is a continuation byte, so cut falls to 254 and the whole character goes.
        std::size_t cut = 255;
        // Back off over continuation bytes so that no character is split.
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
            --cut;
        value = value.substr(0, cut);
    }
    bytes_ += tag(field, 2);
    bytes_ += char(value.size());
    bytes_ += value;
    return *this;
}

RecordBody& RecordBody::number(int field, double value) {
    char raw[8];
    std::memcpy(raw, &value, 8); // little-endian host
    bytes_ += tag(field, 1);
    bytes_.append(raw, 8);
    return *this;
}

RecordBody& RecordBody::varint(int field, std::uint64_t value) {
    bytes_ += tag(field, 0);
    // The loop body runs at least once, so 0 still takes one byte; 300 becomes 0xAC 0x02.
    do {
        const auto group = std::uint8_t(value & 0x7F);
        value >>= 7;
        bytes_ += char(value ? group | 0x80 : group);
    } while (value);
    return *this;
}

RecordBody& RecordBody::raw(std::string_view bytes) {
    bytes_ += bytes;
    return *this;
}

SegmentWriter& SegmentWriter::append(const RecordBody& body, Framing framing) {
    std::string_view bytes = body.bytes();
    std::uint32_t length = std::uint32_t(bytes.size());
    if (framing == Framing::WithPrefix) {
        // A zero first byte would make the scan skip into the prefix; one zero byte more
        // after the body (where the body ends anyway) avoids that.
        const bool extraZero = length % 256 == 0;
        appendLittleEndian32(records_, length + (extraZero ? 1 : 0));
        appendLittleEndian32(records_, 1);
        records_ += bytes;
        if (extraZero)
            records_ += '\0';
    } else {
        records_ += bytes;
    }
    // This zero is written even when the size is already a multiple of 4, because a zero tag is
    // what ends the body.
    records_ += '\0';
    while (records_.size() % 4 != 0)
        records_ += '\0';
    return *this;
}

SegmentWriter& SegmentWriter::appendRaw(std::string_view bytes) {
    records_ += bytes;
    return *this;
}

std::string SegmentWriter::contents() const {
    std::string file;
    file.reserve(32 + records_.size() + 4);
    file += "PLMSEG01";
    file.append(24, '\0');
    file += records_;
    file.append(4, '\0');
    return file;
}

std::size_t SegmentWriter::wholeRecordsEnd(std::string_view file) {
    if (file.size() < headerSize || file.substr(0, 8) != "PLMSEG01")
        return 0;
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(file[at + std::size_t(i)]);
        return v;
    };
    std::size_t at = headerSize;
    // The subtraction cannot wrap, since at never passes the file size. A 4-byte tail is too short
    // for a prefix and ends the walk.
    while (file.size() - at >= 8) {
        const std::uint32_t length = u32(at);
        if (length == 0 || u32(at + 4) != 1 || length > file.size() - at - 8)
            break;
        // The body, then at least one zero byte and zeros up to the next multiple of 4.
        std::size_t end = at + 8 + length;
        // A 10-byte body at 32 ends at 50 and is padded to 52; one ending at 52 is padded to 56.
        const std::size_t padded = (end + 1 + 3) / 4 * 4;
        if (padded > file.size())
            break;
        for (; end < padded; ++end)
            if (file[end] != '\0')
                return at;
        at = padded;
    }
    return at;
}

int SegmentWriter::write(const platform::FileAccess& files, const std::string& path) const {
    return files.writeFileAtomically(path, contents());
}

} // namespace pelmora
