// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner with its precomputed chains must give exactly what a literal reading of
// the rules gives, on any bytes at all.

#include "SameRecords.h"
#include "notification-core/BiomeReader.h"
#include "notification-core/SegmentWriter.h"
#include "testsupport/reference/ReferenceReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace pelmora;

namespace {

void expectSame(const std::string& bytes, const std::string& what) {
    const auto fast = BiomeReader::parseSegment(bytes);
    const auto literal = reference::parseSegment(bytes);
    EXPECT_TRUE(testworld::sameRecords(fast, literal))
        << what << ": " << fast.size() << " records against " << literal.size();
}

// Bytes that matter to the decoder: zero padding, tags of every wire type, lengths,
// UTF-8 leads and continuations, line breaks and the bytes of plausible doubles.
const unsigned char interesting[] = {0x00, 0x00, 0x00, 0x01, 0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x10,
                                     0x11, 0x12, 0x19, 0x1A, 0x22, 0x41, 0x42, 0x7A, 0x7F, 0x80,
                                     0x85, 0xA8, 0xA9, 0xBF, 0xC2, 0xC3, 0xE2, 0xED, 0xF0, 0xF4,
                                     0xFF, 'a',  'z',  '.',  '-',  0xD9, 0x54, 0xFC, 0x40};

std::string randomBytes(std::mt19937_64& rng, std::size_t n, bool fromAlphabet) {
    std::string s(n, '\0');
    for (auto& c : s)
        c = fromAlphabet ? char(interesting[rng() % sizeof interesting]) : char(rng() & 0xFF);
    return s;
}

RecordBody randomBody(std::mt19937_64& rng) {
    RecordBody b;
    const int fields = 1 + int(rng() % 6);
    for (int i = 0; i < fields; ++i) {
        const int field = 1 + int(rng() % 15);
        switch (rng() % 9) {
        case 0:
            b.number(field, 1.7e9 + double(rng() % 100000) / 7.0);
            break;
        case 1:
            b.number(field, std::bit_cast<double>(std::uint64_t(rng())));
            break;
        case 2:
            b.varint(field, rng() >> (rng() % 64));
            break;
        case 3:
            b.text(field, "com.example.App" + std::to_string(rng() % 100));
            break;
        case 4:
            b.text(field, "0F8E8C36-6B54-4C5B-9D3A-6F0A8E1B2C3D");
            break;
        case 5: {
            // A text with a line break, or a character cut in half.
            static const char* breaks[] = {"\n",     "\r",       "\u0085", "\u2028",
                                           "\u2029", "\xE2\x80", "\xC2"};
            b.text(field, "com." + std::string(breaks[rng() % 7]) + "app");
            break;
        }
        case 6: {
            // Varints of nine to eleven bytes: the tenth byte decides.
            std::string raw(1, char(field << 3));
            const int length = 9 + int(rng() % 3);
            for (int k = 0; k < length; ++k)
                raw += char(k + 1 < length ? 0x80 | (rng() & 0x7F) : rng() & 0x7F);
            b.raw(raw);
            break;
        }
        case 7:
            b.text(field, "");
            break;
        default:
            b.text(field, randomBytes(rng, rng() % 300, true));
            break;
        }
    }
    return b;
}

} // namespace

TEST(ParseSegmentEquivalence, RandomBytes) {
    std::mt19937_64 rng(20240601);
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = rng() % 3000;
        expectSame(randomBytes(rng, n, round % 2 == 0), "random round " + std::to_string(round));
    }
}

TEST(ParseSegmentEquivalence, WriterFilesDamaged) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 300; ++round) {
        SegmentWriter writer;
        const int records = int(rng() % 30);
        for (int i = 0; i < records; ++i)
            writer.append(randomBody(rng), rng() % 4 ? SegmentWriter::Framing::WithPrefix
                                                     : SegmentWriter::Framing::BodyOnly);
        std::string bytes = writer.contents();
        const std::string what = "writer round " + std::to_string(round);
        expectSame(bytes, what);
        // Flipped bytes, a cut tail, bytes cut out of the middle.
        for (int flips = int(rng() % 8); flips > 0 && !bytes.empty(); --flips)
            bytes[rng() % bytes.size()] = char(rng() & 0xFF);
        expectSame(bytes, what + " flipped");
        if (!bytes.empty()) {
            expectSame(bytes.substr(0, rng() % bytes.size()), what + " cut");
            const std::size_t from = rng() % bytes.size();
            expectSame(bytes.substr(0, from) +
                           bytes.substr(std::min(bytes.size(), from + rng() % 40)),
                       what + " hole");
        }
    }
}

TEST(ParseSegmentEquivalence, RepeatedBytesAndPatterns) {
    for (int b = 0; b < 256; ++b)
        expectSame(std::string(1500, char(b)), "byte " + std::to_string(b));
    const std::string patterns[] = {
        "\x0A\xFF",                 // long texts full of line breaks and bad UTF-8
        "\x0A\x02\xC2\x85",         // U+0085 inside texts
        "\x12\x03\xE2\x80\xA8",     // U+2028
        "\x0A\x04\xF0\x9F\x98\x80", // four-byte characters
        "\x7A\x7A\x7A\x7A\x7A\x7A\x7A\x11",
        "\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01",
        std::string("\x11\x00\x00\x00\x40\xFC\x54\xD9\x41\x0A\x01x", 12),
        std::string("\x0A\x00", 2),
        std::string("\x0A\x03\xE2\x80\xA9\x12\x01x\x19\x00\x00\x00\x40\xFC\x54\xD9\x41", 17),
        std::string("\x0A\x01x\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"
                    "\x19\x00\x00\x00\x40\xFC\x54\xD9\x41",
                    24),
    };
    for (const auto& p : patterns) {
        std::string s(32, '\0');
        while (s.size() < 3000)
            s += p;
        expectSame(s, "pattern of " + std::to_string(p.size()) + " bytes");
        expectSame(s.substr(0, 41 + p.size()), "short pattern");
    }
}

TEST(ParseSegmentEquivalence, LongChainsOfShortFields) {
    // Thousands of short fields in a row: chains too long to walk one at a time are
    // worked out in one backward pass, which must agree with the literal reading too.
    std::mt19937_64 rng(11);
    for (int round = 0; round < 12; ++round) {
        RecordBody b;
        for (int i = 0; i < 6000; ++i) {
            switch (rng() % 6) {
            case 0:
                b.text(1, std::string(1 + rng() % 3, char('a' + rng() % 26)));
                break;
            case 1:
                b.number(2, rng() % 3 ? 1.7e9 : -1.0);
                break;
            case 2:
                b.text(3, "\xFF");
                break; // dropped, but counted
            default:
                b.varint(4, rng() % 300);
                break;
            }
            if (rng() % 1500 == 0)
                b.raw(std::string(1, char(rng() % 8))); // ends a body
            if (round % 2 == 0 && rng() % 500 == 0)
                b.raw(std::string("\x00", 1));
        }
        expectSame(SegmentWriter().append(b).contents(),
                   "long chain round " + std::to_string(round));
        expectSame(
            SegmentWriter().append(b, SegmentWriter::Framing::BodyOnly).contents().substr(0, 20000),
            "long chain cut " + std::to_string(round));
    }
}

TEST(ParseSegmentEquivalence, HostileFileOfOneByte) {
    // Every position starts a body of 24 long texts, tried twice.
    expectSame(std::string(20000, 'z'), "0x7A");
}

TEST(ParseSegmentEquivalence, FuzzerFixtures) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_FIXTURES)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        expectSame(bytes.str(), entry.path().filename().string());
        ++files;
    }
    EXPECT_GE(files, 5u);
}
