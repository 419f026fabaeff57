// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ApplicationMap.h"

#include <gtest/gtest.h>

using platform::RunningApplication;
using processcore::ApplicationSample;

// Feeds one list of running applications to applicationMap and compares the whole map, so an extra
// pid fails the test as surely as a wrong name.
TEST(ApplicationMap, NamesApplicationsAndSkipsTheEndedAndTheSystem) {
    const std::vector<RunningApplication> running = {
        {10, "Kate 文本编辑器", "/usr/share/applications/org.kde.kate.desktop", true, false},
        {11, std::nullopt, "/usr/share/applications/org.gnome.Maps.desktop", false, false},
        {12, std::nullopt, std::nullopt, true, false},
        {13, "Ended", std::nullopt, true, true},
        {1, "Init", std::nullopt, true, false},
        {0, "Kernel", std::nullopt, true, false},
        {10, "Kate again", std::nullopt, false, false}, // a later entry replaces an earlier one
    };
    const auto map = processcore::applicationMap(running);
    // Names fall back from the given one to the desktop file's base name, then to "App". For pid
    // 10 the later entry replaces the earlier one whole, so its desktop path and foreground flag
    // go too.
    EXPECT_EQ(map,
              (processcore::ApplicationMap{
                  {10, ApplicationSample{"Kate again", std::nullopt, false}},
                  {11, ApplicationSample{"org.gnome.Maps",
                                         "/usr/share/applications/org.gnome.Maps.desktop", false}},
                  {12, ApplicationSample{"App", std::nullopt, true}},
              }));
}
