// SPDX-License-Identifier: GPL-3.0-or-later
// Display names from installed applications, the identifier and the friendly table.

#include "notification-core/AppNames.h"

#include <gtest/gtest.h>

#include <map>

using namespace pelmora;

namespace {

class FakeEntries final : public platform::DesktopEntries {
public:
    std::map<std::string, platform::DesktopEntry, std::less<>> entries;
    mutable int lookups = 0;

    void add(const std::string& id, const std::string& name, const std::string& icon = "") {
        entries[id] =
            platform::DesktopEntry{id, "/apps/" + id + ".desktop", name, icon, "", "", false};
    }
    std::optional<platform::DesktopEntry> byId(std::string_view id) const override {
        ++lookups;
        auto it = entries.find(id);
        if (it == entries.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<platform::DesktopEntry> byWindowClass(std::string_view) const override {
        return {};
    }
    std::optional<platform::DesktopEntry> byExecutable(std::string_view) const override {
        return {};
    }
    std::vector<platform::DesktopEntry> all() const override { return {}; }
};

} // namespace

TEST(AppNames, SourcesInOrder) {
    FakeEntries entries;
    entries.add("com.apple.tips", "Tips Installed");
    entries.add("org.kde.kate", "Kate 编辑器");
    entries.add("org.broken.name", "Bad \xc3\x28 bytes");
    entries.add("org.empty.name", "");
    AppNames names(entries);

    struct Case {
        const char* bundleID;
        const char* expected;
    };
    const Case cases[] = {
        {"com.apple.tips", "提示"},      // the friendly table wins over an installed app
        {"org.kde.kate", "Kate 编辑器"}, // the localized Name
        {"x.y.widget", "widget"},        // not installed: the last piece
        {"x..y..", "y"},                 // empty pieces are dropped
        {"...", "..."},                  // no pieces: the identifier itself
        {"plain", "plain"},
        {"", ""},
        {"org.broken.name", "name"}, // Name not valid UTF-8: as if there were none
        {"org.empty.name", "name"},
        {"unknown.app", "未知应用"},
        {"_SYSTEM_CENTER_:com.apple.followup.alert", "系统提醒"},
        {"com.apple.MobileSMS", "信息"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names.displayName(c.bundleID), c.expected) << c.bundleID;
}

TEST(AppNames, EachIdentifierIsLookedUpOnce) {
    FakeEntries entries;
    entries.add("org.kde.kate", "Kate");
    AppNames names(entries);
    EXPECT_EQ(names.displayName("org.kde.kate"), "Kate");
    const int after = entries.lookups;
    // A later change of the installed applications does not reach a cached name.
    entries.entries.clear();
    EXPECT_EQ(names.displayName("org.kde.kate"), "Kate");
    EXPECT_EQ(entries.lookups, after);
    // The installed application itself is not cached.
    EXPECT_EQ(names.installedApplication("org.kde.kate"), std::nullopt);
}
