// SPDX-License-Identifier: GPL-3.0-or-later
// The plain lower-casing against Qt's, which the views and the search used before.

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// Uses Qt's lower-casing as the reference for platform::text::lowercased, first with single code
// points and then with whole texts. Where the two are meant to differ, a case switches the
// comparison off and only its written result counts.
std::string qtLowercased(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toLower().toStdString();
}

} // namespace

TEST(Lowercased, EqualsQtForEveryCodePoint) {
    int differing = 0;
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        // Surrogates, U+D800 to U+DFFF, have no UTF-8 form. Skipping these 2,048 values leaves
        // 1,112,064 to compare.
        if (cp >= 0xD800 && cp < 0xE000)
            continue;
        const std::string one = QString::fromUcs4(&cp, 1).toStdString();
        const std::string ours = platform::text::lowercased(one);
        // The counter rises only on a difference, so all differences are counted but only the
        // first ten are printed.
        if (ours != qtLowercased(one) && ++differing <= 10)
            ADD_FAILURE() << "U+" << std::hex << unsigned(cp) << ": " << ours << " against "
                          << qtLowercased(one);
    }
    EXPECT_EQ(differing, 0);
}

TEST(Lowercased, TextsAndRepairedBytes) {
    struct Case {
        const char* what;
        std::string in, out;
        // Qt repairs bad bytes its own way and drops a leading byte-order mark.
        bool asQt = true;
    };
    // Some literals are split because a hex escape takes in all the hex digits after it: "\xBF"
    // followed directly by "A" would be read as one escape. The dotted İ shows that the result can
    // be longer than the input, with two bytes becoming three.
    const Case cases[] = {
        {"ASCII", "Org.Example.APP", "org.example.app"},
        {"Latin and Greek, no final sigma", "Ärger ΣΑΣ", "ärger σασ"},
        {"dotted capital I becomes two code points", "İstanbul", "i\xCC\x87stanbul"},
        {"Deseret, four bytes", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"Chinese is unchanged", "微信 WeChat", "微信 wechat"},
        {"a leading byte-order mark is kept",
         "\xEF\xBB\xBF"
         "A",
         "\xEF\xBB\xBF"
         "a",
         false},
        {"bytes that are not UTF-8 become U+FFFD",
         "A\xE2\x82"
         "B\xFF",
         "a\uFFFDb\uFFFD", false},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::text::lowercased(c.in), c.out) << c.what;
        if (c.asQt) {
            EXPECT_EQ(platform::text::lowercased(c.in), qtLowercased(c.in)) << c.what;
        }
    }
}
