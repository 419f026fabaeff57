// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Entries that a tidy leaves where they are, whatever the grouping rule: what a file
// browser hides, what the desktop shows as a launcher, and what another program is
// still working on (a browser's unfinished download and the placeholder it keeps at
// the final name, a document that LibreOffice has open and its lock file). Moving any
// of these breaks something for the user: a launcher vanishes from the desktop, a
// download fails, an editor saves into a file that is gone.

#include <functional>
#include <optional>
#include <string_view>

namespace desktop {

// The reasons a preview lists beside each entry it did not offer.
namespace StayReason {
inline constexpr std::string_view hidden = "隐藏项目";
inline constexpr std::string_view launcher = "桌面启动器";
inline constexpr std::string_view unfinishedDownload = "未完成的下载";
inline constexpr std::string_view downloadPlaceholder = "下载中文件的占位文件";
inline constexpr std::string_view editorLock = "LibreOffice 锁定文件";
inline constexpr std::string_view lockedDocument = "正在被 LibreOffice 编辑";
inline constexpr std::string_view otherDevice = "位于另一个文件系统";
inline constexpr std::string_view vanished = "扫描时已不存在";
inline constexpr std::string_view folder = "文件夹（未包含文件夹）";
inline constexpr std::string_view package = "应用程序包";
inline constexpr std::string_view link = "符号链接";
inline constexpr std::string_view special = "不是普通文件或文件夹";
inline constexpr std::string_view undecodableName = "文件名不是有效的 UTF-8";
} // namespace StayReason

// Whether an entry of this name is there beside the one being judged (any type).
using SiblingTest = std::function<bool(std::string_view name)>;

// Why the entry `name` stays in place, or none when the rule may move it. `listedHidden`
// is whether the folder's ".hidden" file lists it.
std::optional<std::string_view> stayReason(std::string_view name, bool listedHidden,
                                           const SiblingTest& exists);

} // namespace desktop
