// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/LinuxLocale.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using platform::LinuxLocale;

namespace {
// 2023-11-14T22:13:20Z: Wednesday 06:13:20 on 2023-11-15 in Asia/Shanghai (the test TZ).
const platform::Instant kInstant{seconds(1'700'000'000)};
} // namespace

TEST(LinuxLocale, ChineseDayTitleTimeAndMidnight) {
    LinuxLocale zh("zh_CN");
    EXPECT_EQ(zh.dayTitle(kInstant, "yyyy年M月d日 EEEE"), "2023年11月15日 星期三");
    EXPECT_EQ(zh.timeOfDay(kInstant), "06:13");
    EXPECT_EQ(zh.startOfDay(kInstant),
              platform::Instant(seconds(1'699'977'600))); // 2023-11-14T16:00Z
    EXPECT_EQ(zh.localDate(kInstant), (platform::CalendarDate{2023, 11, 15}));
    // One millisecond before local midnight still belongs to the previous day.
    const auto beforeMidnight = zh.startOfDay(kInstant) - milliseconds(1);
    EXPECT_EQ(zh.localDate(beforeMidnight), (platform::CalendarDate{2023, 11, 14}));
}

TEST(LinuxLocale, WeekdayFollowsTheLocaleLanguage) {
    LinuxLocale en("en_US");
    EXPECT_EQ(en.dayTitle(kInstant, "yyyy-MM-dd EEEE"), "2023-11-15 Wednesday");
    EXPECT_EQ(en.dayTitle(kInstant, "EEE d"), "Wed 15");
}

TEST(LinuxLocale, LdmlPatternsBecomeQtFormats) {
    const std::pair<std::string, std::string> cases[] = {
        {"yyyy年M月d日 EEEE", "yyyy年M月d日 dddd"},
        {"EEE, d MMM yy", "ddd, d MMM yy"},
        {"h:mm a", "h:mm AP"},
        {"'EEEE' yyyy", "'EEEE' yyyy"}, // quoted text stays literal
        {"'unterminated", "'unterminated"},
    };
    for (const auto& [ldml, qt] : cases)
        EXPECT_EQ(LinuxLocale::qtDateFormat(ldml), qt) << ldml;
}

TEST(LinuxLocale, PercentAndByteCounts) {
    LinuxLocale zh("zh_CN");
    EXPECT_EQ(zh.percent(3), "3.0%");
    EXPECT_EQ(zh.percent(12.345), "12.3%");
    EXPECT_EQ(zh.percent(0), "0.0%");
    LinuxLocale de("de_DE");
    EXPECT_EQ(de.percent(3.24), "3,2%"); // the locale's decimal separator
}

// File style counts in powers of 1000, memory style in powers of 1024; every count,
// zero and small ones included, is written with a unit symbol of one family, in
// Chinese as elsewhere (no "字节" beside "kB").
TEST(LinuxLocale, ByteCountsUseOneUnitFamily) {
    using platform::ByteCountStyle;
    struct Case {
        const char* locale;
        std::int64_t bytes;
        ByteCountStyle style;
        const char* expected;
    };
    const Case cases[] = {
        {"zh_CN", 0, ByteCountStyle::File, "0 B"},
        {"zh_CN", 0, ByteCountStyle::Memory, "0 B"},
        {"zh_CN", 1, ByteCountStyle::Memory, "1 B"},
        {"zh_CN", 999, ByteCountStyle::File, "999 B"},
        {"zh_CN", 1000, ByteCountStyle::File, "1.0 kB"},
        {"zh_CN", 1000, ByteCountStyle::Memory, "1,000 B"},
        {"zh_CN", 1023, ByteCountStyle::Memory, "1,023 B"},
        {"zh_CN", 1024, ByteCountStyle::Memory, "1.0 kB"},
        {"zh_CN", 104'000, ByteCountStyle::File, "104.0 kB"},
        {"zh_CN", 1'500'000, ByteCountStyle::File, "1.5 MB"},
        {"zh_CN", 1'572'864, ByteCountStyle::Memory, "1.5 MB"},
        {"zh_CN", 1'500'000, ByteCountStyle::Memory, "1.4 MB"},
        {"en_US", 0, ByteCountStyle::Memory, "0 B"},
        {"de_DE", 999, ByteCountStyle::File, "999 B"},
        {"de_DE", 1'500'000, ByteCountStyle::File, "1,5 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.bytes));
        EXPECT_EQ(LinuxLocale(c.locale).byteCount(c.bytes, c.style), c.expected);
    }
}

TEST(LinuxLocale, ComparisonsAndStandardOrder) {
    LinuxLocale zh("zh_CN");
    EXPECT_EQ(zh.compareCaseInsensitive("Safari", "safari"), 0);
    EXPECT_LT(zh.compareCaseInsensitive("apple", "Banana"), 0);
    EXPECT_LT(zh.compareStandard("file2", "file10"), 0); // digits by value
    EXPECT_GT(zh.compareCaseInsensitive("file2", "file10"), 0);

    const std::vector<std::string> names = {"Note10.txt", "note2.txt", "B",
                                            "a",          "NOTE2.txt", "\xff\xfe"};
    const auto order = zh.standardOrder(names);
    ASSERT_EQ(order.size(), names.size());
    std::vector<std::string> sorted;
    for (auto i : order)
        sorted.push_back(names[i]);
    // Case-insensitively equal names keep their original order (stable); bytes that are
    // not UTF-8 read as replacement characters and sort after letters.
    const std::vector<std::string> expected = {"a",         "B",          "note2.txt",
                                               "NOTE2.txt", "Note10.txt", "\xff\xfe"};
    EXPECT_EQ(sorted, expected);
}

TEST(LinuxLocale, SearchIgnoresCaseAndDiacritics) {
    LinuxLocale zh("zh_CN");
    EXPECT_TRUE(zh.containsStandard("Éclair Café", "cafe"));
    EXPECT_TRUE(zh.containsStandard("微信 WeChat", "wechat"));
    EXPECT_TRUE(zh.containsStandard("anything", ""));
    EXPECT_FALSE(zh.containsStandard("Safari", "firefox"));
}
