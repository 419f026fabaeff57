// SPDX-License-Identifier: GPL-3.0-or-later
#include "notification-core/AppNames.h"

#include "platform/JsonWriter.h"

#include <array>
#include <utility>

namespace pelmora {

// Works out the name to show for a bundle identifier. displayName() answers from its cache when it
// can; otherwise it takes the installed entry's name or a piece of the identifier, lets the
// friendly table overwrite either, and stores the result. An application installed after its
// identifier was first asked for therefore keeps the name found then.
std::optional<std::string_view> friendlySystemName(std::string_view bundleID) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> table = {{
        {"com.apple.MobileSMS", "信息"},
        {"com.apple.tccd", "权限弹窗"},
        {"com.apple.notificationcenter.askpermissions", "通知权限请求"},
        {"com.apple.BTMNotificationAgent", "系统通知代理"},
        {"com.apple.tips", "提示"},
        {"unknown.app", "未知应用"},
        {"_SYSTEM_CENTER_:com.apple.followup.alert", "系统提醒"},
    }};
    for (const auto& [id, name] : table)
        if (id == bundleID)
            return name;
    return std::nullopt;
}

std::string nameFromIdentifier(std::string_view bundleID) {
    std::string_view rest = bundleID;
    // Trailing dots go first so that the last piece is not empty: "x.widget.." gives "widget". An
    // identifier of dots alone strips down to nothing and is returned whole.
    while (!rest.empty() && rest.back() == '.')
        rest.remove_suffix(1);
    if (rest.empty())
        return std::string(bundleID);
    const auto dot = rest.rfind('.');
    return std::string(dot == std::string_view::npos ? rest : rest.substr(dot + 1));
}

std::optional<platform::DesktopEntry>
AppNames::installedApplication(std::string_view bundleID) const {
    if (bundleID.empty())
        return std::nullopt;
    return entries_.byId(bundleID);
}

const std::string& AppNames::displayName(const std::string& bundleID) {
    if (auto it = cache_.find(bundleID); it != cache_.end())
        return it->second;
    std::string name;
    if (auto entry = installedApplication(bundleID)) {
        // A name that is not valid UTF-8 would make the archive and the exports
        // unreadable as JSON; it counts as no name.
        if (platform::utf8::isValid(entry->name))
            name = entry->name;
    }
    if (name.empty())
        name = nameFromIdentifier(bundleID);
    if (auto friendly = friendlySystemName(bundleID))
        name = std::string(*friendly);
    // The caller gets a reference into the cache; it survives later insertions because an
    // unordered_map does not move its elements when it rehashes.
    return cache_.emplace(bundleID, std::move(name)).first->second;
}

} // namespace pelmora
