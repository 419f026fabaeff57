// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/FolderRule.h"
#include "platform/linux/LinuxFileTypes.h"
#include "platform/linux/LinuxLocale.h"

#include <gtest/gtest.h>

using desktop::FolderRule;
using desktop::Timestamp;

namespace {

struct KindCase {
    const char* name;
    bool isDirectory;
    const char* group;
};

class FolderRuleTest : public ::testing::Test {
protected:
    platform::LinuxLocale locale{"zh_CN"};
    platform::LinuxFileTypes fileTypes;
    desktop::GroupingContext context{fileTypes, locale};
};

} // namespace

TEST_F(FolderRuleTest, KindRuleTakesTheFirstMatchingStep) {
    const KindCase cases[] = {
        {"Screenshot 2024-03-05.png", false, "截图"},
        {"SCREEN SHOT 1.jpeg", false, "截图"},
        {"截屏2024.png", false, "截图"},
        {"屏幕截图 1.webp", false, "截图"},
        {"screenshot notes.txt", false, "文档"}, // the prefix counts for images only
        {"my screenshot.png", false, "图片"},    // a prefix, not anywhere in the name
        {"HOLIDAY.JPG", false, "图片"},
        {"backup.tar.gz", false, "压缩包"},
        {"Photos.ZIP", false, "压缩包"},
        {"a.7z", false, "压缩包"},
        {"Installer.pkg", false, "安装包"},
        {"Tool.dmg", false, "安装包"},
        {"debian.iso", false, "安装包"},
        {"clip.mp4", false, "视频"},
        {"song.MP3", false, "音频"},
        {"report.pdf", false, "文档"},
        {"notes.md", false, "文档"},
        {"Letter.docx", false, "文档"},
        {"Budget.numbers", false, "文档"},
        {"Talk.key", false, "文档"},
        {"book.epub", false, "文档"},
        // Linux's own files, as shared-mime-info knows them.
        {"截图 2026-01-02 10-11-12.png", false, "截图"}, // GNOME in Chinese
        {"截图说明.txt", false, "文档"},
        {"Letter.odt", false, "文档"},
        {"Budget.ODS", false, "文档"},
        {"Talk.odp", false, "文档"},
        {"Drawing.odg", false, "文档"},
        {"Old.rtf", false, "文档"},
        {"Sheet.xlsx", false, "文档"},
        {"tool_1.0_amd64.deb", false, "安装包"},
        {"tool-1.0.x86_64.rpm", false, "安装包"},
        {"Tool-x86_64.AppImage", false, "安装包"},
        {"org.example.App.flatpak", false, "安装包"},
        {"org.example.App.flatpakref", false, "安装包"}, // text to the registry
        {"tool_1.0.snap", false, "安装包"},
        {"README", false, "其他"},      // no extension
        {"trailing.", false, "其他"},   // an empty extension
        {"thing.xyzzy", false, "其他"}, // unknown to the type database
        {"photos.zip", true, "文件夹"}, // a folder before anything else
        {"Album.png", true, "文件夹"},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(FolderRule(FolderRule::kind).group(c.name, c.isDirectory, {}, context), c.group)
            << c.name;
    }
}

TEST_F(FolderRuleTest, MonthRuleUsesTheLocalCalendar) {
    // The tests run in Asia/Shanghai (UTC+8).
    struct Case {
        std::int64_t unixSeconds;
        bool isDirectory;
        const char* group;
    } const cases[] = {
        {1'704'036'600, true, "2023-12"},  // 2023-12-31 23:30 local, 15:30 UTC
        {1'704'065'400, false, "2024-01"}, // 2024-01-01 07:30 local, still 2023 in UTC
        {1'709'600'000, false, "2024-03"},
        {-86'400, false, "1969-12"}, // before 1970: 1969-12-31 08:00 local
        // Beyond the years a nanosecond count in 64 bits holds (1677 to 2262).
        {9'223'372'800, false, "2262-04"},     // 2262-04-12 00:00 UTC
        {13'585'163'400, false, "2400-07"},    // 2400-06-30 16:30 UTC, July locally
        {32'504'889'600, false, "3000-01"},    // 3000-01-15 00:00 UTC
        {32'519'291'400, false, "3000-07"},    // 3000-06-30 16:30 UTC, July locally
        {-14'826'672'000, false, "1500-03"},   // 1500-03-01 00:00 UTC
        {INT64_MAX, false, "292277026596-12"}, // the last second int64 holds
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            FolderRule(FolderRule::month)
                .group("x.png", c.isDirectory, Timestamp::fromUnix(c.unixSeconds, 0), context),
            c.group)
            << c.unixSeconds;
    }
}

TEST(FolderRule, LabelsRoundTripInPickerOrder) {
    const auto all = FolderRule::allCases();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].label(), "按文件类型");
    EXPECT_EQ(all[1].label(), "按修改月份");
    for (FolderRule rule : all)
        EXPECT_EQ(FolderRule::fromLabel(rule.label()), rule);
    EXPECT_EQ(FolderRule::fromLabel("kind"), std::nullopt);
    EXPECT_EQ(FolderRule::fromLabel(""), std::nullopt);
}

TEST(FolderRule, PathExtensionFollowsTheLastDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.tar.gz", "gz"}, {"README", ""}, {".profile", ""}, {"name.", ""}, {".a.txt", "txt"},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(desktop::pathExtension(name), extension) << name;
}

TEST_F(FolderRuleTest, TheTypeRegistryKnowsLinuxDocumentsAndPackages) {
    // The kind rule relies on the registry for these, not only on its own name lists.
    for (const char* extension : {"odt", "ods", "odp", "odg", "ott", "rtf", "doc", "xlsx"})
        EXPECT_TRUE(fileTypes.familiesOfExtension(extension).document) << extension;
    for (const char* extension : {"deb", "rpm", "appimage", "flatpak", "flatpakref", "snap"})
        EXPECT_TRUE(fileTypes.familiesOfExtension(extension).installer) << extension;
    for (const char* extension : {"txt", "png", "zip", "xyzzy"}) {
        const platform::TypeFamilies families = fileTypes.familiesOfExtension(extension);
        EXPECT_FALSE(families.document || families.installer) << extension;
    }
}
