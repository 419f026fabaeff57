// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport/PrivateHome.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace testsupport {

// Creates the folders first, then points the environment at them through set, which remembers what
// was there before. The destructor puts those values back.
PrivateHome::PrivateHome(const std::string& lang, const std::string& tz) {
    for (const auto& p : {home(), dataHome(), configHome(), cacheHome(), runtimeDir()})
        std::filesystem::create_directories(p);
    chmod(runtimeDir().c_str(), 0700);
    set("HOME", home().string());
    set("XDG_DATA_HOME", dataHome().string());
    set("XDG_CONFIG_HOME", configHome().string());
    set("XDG_CACHE_HOME", cacheHome().string());
    set("XDG_RUNTIME_DIR", runtimeDir().string());
    set("LANG", lang);
    set("LC_ALL", lang);
    set("TZ", tz);
    tzset();
}

void PrivateHome::set(const std::string& name, const std::string& value) {
    // Only the first call for a name saves the old value, so setting it twice still restores the
    // value from before this home.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

PrivateHome::~PrivateHome() {
    for (const auto& [name, value] : saved_) {
        // A variable that was absent is removed again, not left empty.
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // The C library keeps its own copy of the zone, so it has to reread the restored TZ.
    tzset();
}

} // namespace testsupport
