// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/FolderRule.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace desktop {

namespace {

constexpr std::string_view kindLabel = "按文件类型";
constexpr std::string_view monthLabel = "按修改月份";

constexpr std::string_view archiveExtensions[] = {"zip", "rar", "7z", "gz", "bz2", "tar", "xz"};
constexpr std::string_view documentExtensions[] = {"doc",  "docx",  "xls",     "xlsx", "ppt",
                                                   "pptx", "pages", "numbers", "key",  "epub"};
// Tested in this order against the lower-cased whole name.
constexpr std::string_view screenshotPrefixes[] = {"screenshot", "screen shot", "截屏", "屏幕截图",
                                                   "截图"}; // GNOME's Chinese screenshots
// Linux packages and installers, by name where the type database lacks one of them.
constexpr std::string_view installerExtensions[] = {"pkg",     "deb",        "rpm", "appimage",
                                                    "flatpak", "flatpakref", "snap"};

template <std::size_t N> bool contains(const std::string_view (&list)[N], std::string_view value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

std::string kindGroup(std::string_view name, bool isDirectory, const GroupingContext& context) {
    if (isDirectory)
        return std::string(Category::folders);
    const std::string extension = lowercased(pathExtension(name));
    // Before any type look-up, so that "x.tar.gz" is an archive whatever its type.
    if (contains(archiveExtensions, extension))
        return std::string(Category::archives);
    if (extension.empty())
        return std::string(Category::other);
    const platform::TypeFamilies families = context.fileTypes.familiesOfExtension(extension);
    if (families.image) {
        const std::string lowerName = lowercased(name);
        for (std::string_view prefix : screenshotPrefixes) {
            if (lowerName.starts_with(prefix))
                return std::string(Category::screenshots);
        }
        return std::string(Category::images);
    }
    if (families.movie)
        return std::string(Category::videos);
    if (families.audio)
        return std::string(Category::audio);
    if (families.diskImage || families.installer || contains(installerExtensions, extension))
        return std::string(Category::installers);
    if (families.text || families.pdf || families.document)
        return std::string(Category::documents);
    if (contains(documentExtensions, extension))
        return std::string(Category::documents);
    return std::string(Category::other);
}

std::string monthGroup(Timestamp modified, const GroupingContext& context) {
    // The locale takes an Instant, which holds about 292 years either side of 1970; a
    // file system holds far more. A time outside is moved by whole 400-year Gregorian
    // cycles, after which dates and weekdays repeat exactly (and so do a time zone's
    // yearly rules), and the cycles are added back to the year. Month boundaries fall
    // on whole seconds, so the seconds rounded down give the month.
    constexpr std::int64_t safeSeconds = 9'000'000'000;
    constexpr std::int64_t cycleSeconds = std::int64_t(146'097) * 86'400;
    constexpr std::int64_t cycleYears = 400;
    std::int64_t seconds = modified.unixSeconds();
    std::int64_t cycles = 0;
    if (seconds > safeSeconds || seconds < -safeSeconds) {
        // The distance beyond the safe range, positive and free of overflow.
        const bool future = seconds > 0;
        const std::int64_t beyond = future ? seconds - safeSeconds : -safeSeconds - seconds;
        const std::int64_t whole = beyond / cycleSeconds, rest = beyond % cycleSeconds;
        const std::int64_t moved = rest == 0 ? whole : whole + 1;
        const std::int64_t landing = rest == 0 ? 0 : cycleSeconds - rest; // inside the range
        seconds = future ? safeSeconds - landing : -safeSeconds + landing;
        cycles = future ? moved : -moved;
    }
    const platform::CalendarDate date =
        context.locale.localDate(platform::Instant(std::chrono::seconds(seconds)));
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d",
                  static_cast<long long>(date.year + cycles * cycleYears), date.month);
    return text;
}

} // namespace

std::string_view FolderRule::label() const {
    return case_ == kind ? kindLabel : monthLabel;
}

std::optional<FolderRule> FolderRule::fromLabel(std::string_view label) {
    for (FolderRule rule : allCases()) {
        if (rule.label() == label)
            return rule;
    }
    return std::nullopt;
}

std::string FolderRule::group(std::string_view name, bool isDirectory, Timestamp modified,
                              const GroupingContext& context) const {
    return case_ == kind ? kindGroup(name, isDirectory, context) : monthGroup(modified, context);
}

std::string_view pathExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

} // namespace desktop
