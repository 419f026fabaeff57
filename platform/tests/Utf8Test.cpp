// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf8.h"
#include "platform/qt/QtUtf8.h"

#include <gtest/gtest.h>

namespace utf8 = platform::utf8;

namespace {

// Runs a table of valid and broken byte strings through the UTF-8 repair and the validity check,
// then checks that the conversion to QString replaces bad bytes in the same way and keeps a
// leading byte-order mark. One expected text per case serves both checks of the table.
struct RepairCase {
    const char* name;
    std::string bytes;
    std::string repaired; // with "#" standing for U+FFFD
};

// GoogleTest calls this when it prints a parameter, so a failure shows the case's name.
void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

// Turns "a#b" into five bytes, as U+FFFD takes three in UTF-8. A case therefore cannot contain a
// real "#".
std::string withReplacements(std::string text) {
    std::string out;
    for (char c : text)
        out += c == '#' ? std::string(utf8::replacementCharacter) : std::string(1, c);
    return out;
}

class Utf8Repair : public testing::TestWithParam<RepairCase> {};

} // namespace

// One U+FFFD per maximal subpart of an ill-formed sequence, as Unicode and WHATWG do.
TEST_P(Utf8Repair, ReplacesEachMaximalSubpartOnce) {
    const RepairCase& c = GetParam();
    const std::string expected = withReplacements(c.repaired);
    EXPECT_EQ(utf8::repaired(c.bytes), expected);
    // Input is valid exactly when repairing it changes nothing, so the table needs no column for
    // validity.
    EXPECT_EQ(utf8::isValid(c.bytes), expected == c.bytes);
    EXPECT_TRUE(utf8::isValid(expected));
}

// In "validAfterTruncated", E6 A1 starts a three-byte sequence that the next E6 cannot continue.
// The two bytes become one U+FFFD and decoding resumes at that E6, which gives 桌. In "surrogate",
// A0 may not follow ED, so each of the three bytes is replaced on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Repair,
    testing::Values(
        RepairCase{"plain", "plain", "plain"}, RepairCase{"chinese", "桌面分类", "桌面分类"},
        RepairCase{"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, RepairCase{"empty", "", ""},
        RepairCase{"truncatedThreeByteInTheMiddle",
                   "a\xE2\x82"
                   "b",
                   "a#b"},
        RepairCase{"truncatedAtTheEnd", "ab\xF0\x9F\x98", "ab#"},
        RepairCase{"strayContinuationBytes", "\x80\x80", "##"},
        RepairCase{"latin1", "caf\xE9", "caf#"}, RepairCase{"overlongSlash", "\xC0\xAF", "##"},
        RepairCase{"surrogate", "\xED\xA0\x80", "###"},
        RepairCase{"aboveU10FFFF", "\xF4\x90\x80\x80", "####"},
        RepairCase{"invalidLeadByte",
                   "\xFF"
                   "x",
                   "#x"},
        RepairCase{"validAfterTruncated", "\xE6\xA1\xE6\xA1\x8C", "#桌"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtUtf8, KeepsALeadingByteOrderMarkAndRepairsLikeTheCores) {
    const QString kept = platform::qStringFromUtf8("\xEF\xBB\xBFid");
    // Three units: the mark, "i" and "d". QString::fromUtf8 would drop the mark.
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept.at(0), QChar(0xFEFF));
    EXPECT_EQ(kept.mid(1), QStringLiteral("id"));
    EXPECT_EQ(platform::qStringFromUtf8("a\xE2\x82"
                                        "b"),
              QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(platform::qStringFromUtf8("通知"), QStringLiteral("通知"));
    EXPECT_TRUE(platform::qStringFromUtf8("").isEmpty());
}
