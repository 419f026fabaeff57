// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FolderRule: how the items of a folder are grouped into category folders, either by
// a fixed category of their kind or by the month they were last modified.

#include "organizer-core/OrganizationModel.h"
#include "platform/FileTypes.h"
#include "platform/Locale.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// What grouping reads from the system: the type database and the user's calendar.
struct GroupingContext {
    const platform::FileTypes& fileTypes;
    const platform::Locale& locale;
};

class FolderRule {
public:
    enum Case { kind, month };

    constexpr FolderRule(Case c) : case_(c) {}

    // "按文件类型" or "按修改月份"; also the rule's raw value.
    std::string_view label() const;
    // The rule whose label is `label`; any other text gives none.
    static std::optional<FolderRule> fromLabel(std::string_view label);
    // Every rule, in the order a picker lists them.
    static constexpr std::array<FolderRule, 2> allCases() { return {kind, month}; }

    // The category folder name for an item.
    std::string group(std::string_view name, bool isDirectory, Timestamp modified,
                      const GroupingContext& context) const;

    bool operator==(const FolderRule&) const = default;

private:
    Case case_;
};

// The categories the kind rule can give.
namespace Category {
inline constexpr std::string_view folders = "文件夹";
inline constexpr std::string_view archives = "压缩包";
inline constexpr std::string_view screenshots = "截图";
inline constexpr std::string_view images = "图片";
inline constexpr std::string_view videos = "视频";
inline constexpr std::string_view audio = "音频";
inline constexpr std::string_view installers = "安装包";
inline constexpr std::string_view documents = "文档";
inline constexpr std::string_view other = "其他";
} // namespace Category

// The part of `name` after its last dot, as a path extension: empty when there is no
// dot, when the dot ends the name, or when the only dot begins it (".profile").
std::string_view pathExtension(std::string_view name);
// ASCII letters lower-cased; other bytes unchanged.
std::string lowercased(std::string_view text);

} // namespace desktop
