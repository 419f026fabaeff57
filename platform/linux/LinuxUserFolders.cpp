// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The value of an environment variable, or "" when it is unset.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The home folder the password database gives this user, or "".
std::string passwordDatabaseHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? found->pw_dir : "";
}

} // namespace

// Paths stay bytes from the environment to the file system calls: a folder name that is
// not UTF-8 would not survive a trip through QString.
std::string homeFolder() {
    std::string home = variable("HOME");
    if (home.empty())
        home = passwordDatabaseHome();
    return withoutTrailingSlashes(std::move(home));
}

std::string applicationDataFolder() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules ask.
    const std::string data = variable("XDG_DATA_HOME");
    if (data.starts_with('/'))
        return withoutTrailingSlashes(data);
    return homeFolder() + "/.local/share";
}

std::string configFolder() {
    const std::string config = variable("XDG_CONFIG_HOME");
    if (config.starts_with('/'))
        return withoutTrailingSlashes(config);
    return homeFolder() + "/.config";
}

} // namespace platform
