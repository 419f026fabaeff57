// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ApplicationMap.h"

namespace processcore {

// Turns the desktop's running applications into a map by pid, of the type groupApplications takes
// as its windows, choosing a name for each.
ApplicationMap applicationMap(const std::vector<platform::RunningApplication>& applications) {
    ApplicationMap map;
    for (const auto& app : applications) {
        if (app.isTerminated || app.processIdentifier < 2)
            continue;
        ApplicationSample sample;
        if (app.localizedName) {
            sample.name = *app.localizedName;
        } else if (app.bundlePath) {
            std::string file = app.bundlePath->substr(app.bundlePath->rfind('/') + 1);
            // Only the last extension goes: "org.foo.desktop" becomes "org.foo". A name whose only
            // dot comes first, such as ".foo", stays whole.
            if (const auto dot = file.rfind('.'); dot != std::string::npos && dot > 0)
                file.erase(dot);
            // A path that ends in "/" leaves no file name.
            sample.name = file.empty() ? "App" : file;
        } else {
            sample.name = "App";
        }
        sample.path = app.bundlePath;
        sample.isForegroundApp = app.isRegular;
        map[app.processIdentifier] = std::move(sample);
    }
    return map;
}

} // namespace processcore
