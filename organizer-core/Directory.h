// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Directory: one open folder, and the guarded steps the organizer builds its moves
// from. Every step works relative to open folder descriptors with single names, never
// follows a symbolic link and never replaces an existing entry.
//
// Folders are opened with O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC, so a link or
// a non-folder in a folder's place fails the open instead of being followed. A handle
// lives for one operation and closes its descriptor when destroyed.

#include "organizer-core/Expected.h"
#include "organizer-core/OrganizationModel.h"
#include "organizer-core/SystemCalls.h"
#include "platform/UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// What the organizer reads from an entry's status, without following a link.
struct EntryStatus {
    enum class Type { regular, directory, symbolicLink, other };
    Type type = Type::other;
    FileIdentity identity;
    Timestamp modified;
    std::int64_t bytes = 0;
    bool operator==(const EntryStatus&) const = default;
};

// The identity of the object a statx record describes.
FileIdentity identityOf(const struct ::statx& status);

class Directory {
public:
    static constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

    // Fails with invalidPath for "", ".", "..", a name with "/" and a name with a zero
    // byte; every other name is one path component.
    static Expected<void> validate(std::string_view name);

    // Takes over `fd`, the result of an open: a negative one fails with
    // system("打开文件夹", errno) (so call this right after the open), and a descriptor
    // whose status cannot be read is closed and fails with system("读取文件夹", …).
    static Expected<Directory> wrap(int fd, const SystemCalls& calls = SystemCalls::real());
    // Opens the folder at `path`; only for the organized folder itself.
    static Expected<Directory> open(const std::string& path,
                                    const SystemCalls& calls = SystemCalls::real());

    // The child folder `name`; none when there is no such entry. A link or a
    // non-folder of that name fails with system("打开文件夹", …).
    Expected<std::optional<Directory>> openChild(std::string_view name) const;
    // The status of the entry `name`; none when there is no such entry; other failures
    // are system("读取文件", …).
    Expected<std::optional<EntryStatus>> status(std::string_view name) const;
    // Creates the folder `name` (0755) and says whether this call created it; an
    // existing entry of that name counts as success (false) and is judged by the next
    // openChild. Failures: system("创建分类文件夹", …).
    Expected<bool> makeChild(std::string_view name) const;
    enum class Removal { removed, notEmpty, absent };
    // Removes the child folder `name` if it is still the object `expected` and empty.
    // A folder with anything in it stays (notEmpty); no entry, or another object under
    // the name, is left alone (absent). Other failures are system("删除分类文件夹", …).
    Expected<Removal> removeEmptyChild(std::string_view name, const FileIdentity& expected) const;
    // Moves the entry `name` into `to` under the same name, atomically and only when
    // `to` has no such entry: destinationExists when it has, else system("移动文件", …).
    Expected<void> moveChild(std::string_view name, const Directory& to) const;

    int fd() const { return fd_.get(); }
    const FileIdentity& identity() const { return identity_; }

private:
    Directory(platform::UniqueFd fd, FileIdentity identity, const SystemCalls& calls)
        : fd_(std::move(fd)), identity_(identity), calls_(&calls) {}

    platform::UniqueFd fd_;
    FileIdentity identity_;
    const SystemCalls* calls_;
};

} // namespace desktop
