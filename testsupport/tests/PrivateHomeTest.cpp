// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/PrivateHome.h"

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The GoogleTest main installs a private home before QCoreApplication exists.
TEST(PrivateHome, QtSeesThePrivateFolders) {
    const std::string home = std::getenv("HOME");
    EXPECT_NE(home.find("suite-home-"), std::string::npos);
    // Qt works these folders out from the environment, so a match shows that code under test using
    // QStandardPaths stays inside the private home.
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString(),
              home + "/.local/share");
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString(),
              home + "/.config");
    struct stat st {};
    ASSERT_EQ(stat(std::getenv("XDG_RUNTIME_DIR"), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_STREQ(std::getenv("TZ"), "Asia/Shanghai");
}

TEST(PrivateHome, RestoresTheEnvironmentAndRemovesItsFolder) {
    // Copied into a string, since the pointer from getenv may not outlive a change to the
    // environment.
    const std::string outer = std::getenv("HOME");
    // Declared outside the block because the path is needed after nested is destroyed, to check
    // that the folder is gone.
    std::filesystem::path inner;
    {
        testsupport::PrivateHome nested("en_US.UTF-8", "UTC");
        inner = nested.home();
        EXPECT_EQ(std::getenv("HOME"), inner.string());
        EXPECT_STREQ(std::getenv("LANG"), "en_US.UTF-8");
        EXPECT_TRUE(std::filesystem::is_directory(inner));
    }
    EXPECT_EQ(std::getenv("HOME"), outer);
    // Back from UTC to the zone of the outer home, which shows that nested homes restore the
    // values they found.
    EXPECT_STREQ(std::getenv("TZ"), "Asia/Shanghai");
    EXPECT_FALSE(std::filesystem::exists(inner));
}
