// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private home for a test process: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME and a 0700 XDG_RUNTIME_DIR inside a fresh temporary folder, with a
// fixed LANG and TZ.
//
// QStandardPaths and QSettings read these variables once per process, so install the
// private home at the start of main(), before any Qt object exists:
//
//     int main(int argc, char** argv) {
//         testsupport::PrivateHome home;            // zh_CN.UTF-8, Asia/Shanghai
//         QCoreApplication app(argc, argv);
//         ...
//     }
//
// The previous values come back, and the folder is removed, on destruction.

#include "testsupport/TempDir.h"

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class PrivateHome {
public:
    explicit PrivateHome(const std::string& lang = "zh_CN.UTF-8",
                         const std::string& tz = "Asia/Shanghai");
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path dataHome() const { return home() / ".local/share"; }
    std::filesystem::path configHome() const { return home() / ".config"; }
    std::filesystem::path cacheHome() const { return home() / ".cache"; }
    std::filesystem::path runtimeDir() const { return dir_.path() / "runtime"; }

    // Sets an environment variable until this home is destroyed.
    void set(const std::string& name, const std::string& value);

private:
    TempDir dir_{"suite-home"};
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace testsupport
