// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-memory FileAccess: files by path, folders implied by the files in them or
// declared, and an errno to give for any path.

#include "platform/FileAccess.h"
#include "platform/FileIo.h"

#include <cerrno>
#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace testworld {

// Answers from public maps and a set of folders that a test fills directly or, for files, through
// put(). Listing and reading look at failures first and then at the files and folders, while
// exists() leaves failures out. The writing calls change nothing and just return a number from
// failures or EROFS.
class FakeFiles final : public platform::FileAccess {
public:
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    std::map<std::string, int> failures; // path → errno for listing or reading it
    // path → the size a file claims instead of its bytes' (a huge sparse file), which
    // reading compares with the caller's limit.
    std::map<std::string, std::size_t> claimedSizes;

    void put(const std::string& path, std::string bytes) { files[path] = std::move(bytes); }

    platform::FolderListing listFolder(const std::string& path) const override {
        platform::FolderListing listing;
        if (auto f = failures.find(path); f != failures.end()) {
            listing.error = f->second;
            return listing;
        }
        if (!isFolder(path)) {
            listing.error = files.count(path) ? ENOTDIR : ENOENT;
            return listing;
        }
        // A set, because several paths can share one child: "/a/b/x" and "/a/b/y" both give "b"
        // when "/a" is listed.
        std::set<std::string> names;
        const std::string prefix = path + "/";
        auto collect = [&](const std::string& p) {
            // Keeps the part up to the next slash: for folder "/a" and path "/a/b/c" the prefix is
            // 3 long and the slash is at 4, so one character, "b", is kept. Without a further
            // slash the count is huge and substr() stops at the end.
            if (p.compare(0, prefix.size(), prefix) == 0)
                names.insert(p.substr(prefix.size(), p.find('/', prefix.size()) - prefix.size()));
        };
        for (const auto& [p, bytes] : files)
            collect(p);
        for (const auto& p : folders)
            collect(p);
        // Listings come in no particular order: give them reversed.
        listing.names.assign(names.rbegin(), names.rend());
        return listing;
    }

    bool exists(const std::string& path) const override {
        return files.count(path) || isFolder(path);
    }

    platform::FileContents readFile(const std::string& path, std::size_t limit) const override {
        platform::FileContents contents;
        if (auto f = failures.find(path); f != failures.end())
            contents.error = f->second;
        else if (auto file = files.find(path); file != files.end()) {
            const auto claimed = claimedSizes.find(path);
            // A size equal to the limit still passes. A claimed size replaces the real one even
            // when it is smaller.
            if ((claimed != claimedSizes.end() ? claimed->second : file->second.size()) > limit)
                contents.error = platform::fileTooLarge;
            else
                contents.bytes = file->second;
        } else
            contents.error = isFolder(path) ? EISDIR : ENOENT;
        return contents;
    }

    int createFolders(const std::string& path) const override { return failureFor(path); }
    int writeFileAtomically(const std::string& path, std::string_view,
                            platform::FileSharing = platform::FileSharing::Private) const override {
        return failureFor(path);
    }
    // The source path alone decides the result.
    int rename(const std::string& from, const std::string&) const override {
        return failureFor(from);
    }
    int removeFile(const std::string& path) const override { return failureFor(path); }

private:
    // The slash added to the prefix keeps "/ab/x" from making "/a" a folder. A declared folder
    // implies its parents too: "/a/b" makes "/a" one.
    bool isFolder(const std::string& path) const {
        const std::string prefix = path + "/";
        for (const auto& p : folders)
            if (p == path || p.compare(0, prefix.size(), prefix) == 0)
                return true;
        for (const auto& [p, bytes] : files)
            if (p.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    int failureFor(const std::string& path) const {
        auto f = failures.find(path);
        return f == failures.end() ? EROFS : f->second;
    }
};

} // namespace testworld
