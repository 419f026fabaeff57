// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "suite-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // path() / relative, with its parent folders created.
    std::filesystem::path make(const std::string& relative) const;
    // Writes `content` to path() / relative (parents created) and returns the path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

} // namespace testsupport
