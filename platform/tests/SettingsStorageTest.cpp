// The user's preferences through QSettings, and file stamps.

#include "platform/linux/LinuxFileStamps.h"
#include "platform/linux/QtSettingsStorage.h"
#include "testsupport/TempDir.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <fstream>

TEST(QtSettingsStorage, StoresBytesUnderAKeyInTheApplicationsFile) {
    platform::QtSettingsStorage storage("SuiteTest", "Preferences");
    EXPECT_EQ(storage.read("com.example.key.v1"), std::nullopt);
    const std::string bytes = std::string("{\"a\":\"信息\"}\0\xff", 15);
    ASSERT_TRUE(storage.write("com.example.key.v1", bytes));
    EXPECT_EQ(storage.read("com.example.key.v1"), bytes);
    // Another object (another run of the program) reads the same file.
    EXPECT_EQ(platform::QtSettingsStorage("SuiteTest", "Preferences").read("com.example.key.v1"),
              bytes);
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         "/SuiteTest/Preferences.conf";
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(platform::QtSettingsStorage("SuiteTest", "Other").read("com.example.key.v1"),
              std::nullopt);
}

TEST(LinuxFileStamps, ChangeWithEveryWriteThatMatters) {
    testsupport::TempDir dir;
    platform::LinuxFileStamps stamps;
    EXPECT_EQ(stamps.stamp(dir.str() + "/missing"), std::nullopt);
    const auto path = dir.write("a", "12345").string();
    const auto first = stamps.stamp(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 5);
    EXPECT_EQ(stamps.stamp(path), first);
    { std::ofstream(path, std::ios::app) << "6"; }
    const auto appended = stamps.stamp(path);
    ASSERT_TRUE(appended);
    EXPECT_NE(appended, first);
    // Replaced by another file of the same size: another inode.
    const auto other = dir.write("b", "123456").string();
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    const auto replaced = stamps.stamp(path);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->size, appended->size);
    EXPECT_NE(replaced->inode, appended->inode);
}
