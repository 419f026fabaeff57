// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The failures of the organizer: its own errors (OrganizerError, with the fixed texts
// people see) and the platform's errors from listing folders and reading or writing the
// journal (PlatformError, which keeps its own description). Whether a failure ends a
// whole operation or becomes one item's issue is decided by the Organizer.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace desktop {

// The steps whose system errors a `system` failure names.
namespace Operation {
inline constexpr std::string_view openFolder = "打开文件夹";
inline constexpr std::string_view readFolder = "读取文件夹";
inline constexpr std::string_view readFile = "读取文件";
inline constexpr std::string_view makeFolder = "创建分类文件夹";
inline constexpr std::string_view moveFile = "移动文件";
inline constexpr std::string_view openJournal = "打开整理记录";
inline constexpr std::string_view removeFolder = "删除分类文件夹";
} // namespace Operation

struct OrganizerError {
    enum class Kind {
        system,            // a system call failed: `operation` and `code` (errno)
        busy,              // another process holds the journal lock
        changedFolder,     // the organized folder (or the output folder) is another object now
        changedItem,       // the item to move is gone or another object
        missingItem,       // undo: the item is not in its category folder
        destinationExists, // the target name is taken
        invalidPath,       // the name cannot be used as one path component
        journalFull,       // the journal's folder has no room for the batch's records
        alreadyRestored,   // undo of a batch whose every item is back already
    };
    Kind kind = Kind::system;
    std::string operation; // system only: one of Operation
    int code = 0;          // system only: the errno

    static OrganizerError system(std::string_view operation, int code) {
        return {Kind::system, std::string(operation), code};
    }
    static OrganizerError of(Kind kind) { return {kind, {}, 0}; }

    // The text people see, e.g. "移动文件失败：Permission denied".
    std::string description() const;
    bool operator==(const OrganizerError&) const = default;
};

// A failure of the platform's file or JSON work, which travels with its own
// description: the path it concerns and the C library's or the decoder's message.
struct PlatformError {
    std::string message;
    int code = 0; // errno where a system call failed, else 0
    bool operator==(const PlatformError&) const = default;
};

// "path: strerror(code)"
PlatformError platformError(std::string_view path, int code);
// "path: what"
PlatformError platformError(std::string_view path, std::string_view what);

// The C library's message for an error number, as strerror gives it.
std::string errorText(int code);

class Failure {
public:
    Failure(OrganizerError e) : value_(std::move(e)) {}
    Failure(PlatformError e) : value_(std::move(e)) {}

    std::string description() const;
    // The organizer's own error, or null for a platform error.
    const OrganizerError* organizerError() const { return std::get_if<OrganizerError>(&value_); }
    const PlatformError* platformError() const { return std::get_if<PlatformError>(&value_); }
    bool is(OrganizerError::Kind kind) const {
        return organizerError() && organizerError()->kind == kind;
    }
    bool operator==(const Failure&) const = default;

private:
    std::variant<OrganizerError, PlatformError> value_;
};

} // namespace desktop
