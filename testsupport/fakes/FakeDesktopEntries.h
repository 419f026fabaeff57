// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DesktopEntries serving the entries a test adds, looked up by ID only.

#include "platform/DesktopEntries.h"

#include <functional>
#include <map>
#include <string>

namespace testsupport {

// Keeps its entries in one map that add() fills and a test may also edit directly. byId() and
// all() read that map, while the window-class and executable lookups answer nothing whatever was
// added.
class FakeDesktopEntries final : public platform::DesktopEntries {
public:
    // Sorted by ID, so all() returns that order and not the order of adding; std::less<> lets
    // byId() search by string_view without building a string.
    std::map<std::string, platform::DesktopEntry, std::less<>> entries;

    // An entry `id` named `name`, at "/apps/<id>.desktop".
    void add(const std::string& id, const std::string& name, const std::string& icon = "") {
        // An ID added again replaces its earlier entry.
        entries[id] =
            platform::DesktopEntry{id, "/apps/" + id + ".desktop", name, icon, "", "", false};
    }

    std::optional<platform::DesktopEntry> byId(std::string_view id) const override {
        auto it = entries.find(id);
        return it == entries.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<platform::DesktopEntry> byWindowClass(std::string_view) const override {
        return {};
    }
    std::optional<platform::DesktopEntry> byExecutable(std::string_view) const override {
        return {};
    }
    std::vector<platform::DesktopEntry> all() const override {
        std::vector<platform::DesktopEntry> out;
        for (const auto& [id, entry] : entries)
            out.push_back(entry);
        return out;
    }
};

} // namespace testsupport
