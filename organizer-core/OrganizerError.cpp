// SPDX-License-Identifier: GPL-3.0-or-later
#include "organizer-core/OrganizerError.h"

#include <cstring>

namespace desktop {

// The text is copied into the returned string before `buffer` goes out of scope, so it holds
// whether or not strerror_r wrote into the buffer.
std::string errorText(int code) {
    char buffer[256];
    // The GNU strerror_r returns a pointer that may or may not be into `buffer`.
    return ::strerror_r(code, buffer, sizeof buffer);
}

std::string OrganizerError::description() const {
    // Only `system` reads `operation` and `code`; a `moveFile` failure with EACCES gives "移动文件失败："
    // plus the C library's text. There is no default case, so a compiler can warn about a new Kind
    // without a text here.
    switch (kind) {
    case Kind::system:
        return operation + "失败：" + errorText(code);
    case Kind::busy:
        return "另一个窗口正在写入整理记录，请稍后重试。";
    case Kind::changedFolder:
        return "原文件夹已变化，操作已停止。";
    case Kind::changedItem:
        return "源项目已移动或被替换，请重新扫描。";
    case Kind::missingItem:
        return "分类文件夹里找不到原项目。";
    case Kind::destinationExists:
        return "目标位置已有同名项目。";
    case Kind::invalidPath:
        return "文件名不适用于此操作。";
    case Kind::journalFull:
        return "整理记录所在的磁盘空间不足，未移动任何项目。";
    case Kind::alreadyRestored:
        return "该批次已撤销";
    }
    return {};
}

PlatformError platformError(std::string_view path, int code) {
    return {std::string(path) + ": " + errorText(code), code};
}

PlatformError platformError(std::string_view path, std::string_view what) {
    return {std::string(path) + ": " + std::string(what), 0};
}

std::string Failure::description() const {
    // A null pointer here means the variant holds a PlatformError, so the std::get below finds its
    // alternative.
    if (const auto* own = organizerError())
        return own->description();
    return std::get<PlatformError>(value_).message;
}

} // namespace desktop
