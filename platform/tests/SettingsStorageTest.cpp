// SPDX-License-Identifier: GPL-3.0-or-later
// The user's preferences through QSettings.

#include "platform/qt/QtSettingsStorage.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Writes a value under one key and reads it back through the same object, a second one and one for
// another application, then looks for the file on disk.
TEST(QtSettingsStorage, StoresBytesUnderAKeyInTheApplicationsFile) {
    platform::QtSettingsStorage storage("SuiteTest", "Preferences");
    EXPECT_EQ(storage.read("com.example.key.v1"), std::nullopt);
    // The length is explicit because building from a plain C string would stop at the zero byte.
    const std::string bytes = std::string("{\"a\":\"信息\"}\0\xff", 15);
    ASSERT_TRUE(storage.write("com.example.key.v1", bytes));
    EXPECT_EQ(storage.read("com.example.key.v1"), bytes);
    // Another object (another run of the program) reads the same file.
    EXPECT_EQ(platform::QtSettingsStorage("SuiteTest", "Preferences").read("com.example.key.v1"),
              bytes);
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         "/SuiteTest/Preferences.conf";
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    // The same organisation with another application name must not see the key.
    EXPECT_EQ(platform::QtSettingsStorage("SuiteTest", "Other").read("com.example.key.v1"),
              std::nullopt);
}
