// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace testsupport {

// Creates a uniquely named folder with mkdtemp, fills it on request and deletes the whole tree in
// the destructor. path_ is set only after mkdtemp has succeeded, and the other methods build on
// it. The constructor and write() throw when they fail, while the destructor collects errors in an
// error code and drops them.
TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X's in place, so it gets a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have left read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the symlink test chmod could reach a folder
        // outside.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::make(const std::string& relative) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p);
    return p;
}

std::filesystem::path TempDir::write(const std::string& relative,
                                     const std::string& content) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p;
}

} // namespace testsupport
