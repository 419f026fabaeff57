// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "pelmora --system-notifications": the desktop's per-application notification switches
// from the command line, through the same controller and settings driver as the
// window, so the same rules (a name shared by two rows is not acted on; a change counts
// only once the switch reads back the wanted state) and the same texts apply.
//
//   --system-notifications [--json]   lists the applications and their state
//   --system-notifications off NAME   switches NAME's notifications off (on: on)
//
// NAME picks the application by its name as listed, else by that name regardless of
// case, else by its desktop id (with or without ".desktop"), else by its name in any
// language its desktop entry carries; a NAME that picks none is reported as not found.
// A JSON listing carries each application's id (the store's key, the desktop id).
//
// Exit status: 0 for a listing or a confirmed change (also when the switch already was
// in the wanted state), 1 when the operation failed (its text on standard error), 2 for
// arguments it does not understand (a usage line on standard error). Needs no display:
// it runs on a QCoreApplication, made here when none exists yet.

#include "platform/NotificationSettingsStore.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

class SystemNotificationsCommand {
public:
    static constexpr std::string_view flag = "--system-notifications";

    // `arguments` are those after the flag; `store` is the desktop's, or null where the
    // desktop has none.
    static int run(const std::vector<std::string>& arguments,
                   std::shared_ptr<platform::NotificationSettingsStore> store, std::FILE* out,
                   std::FILE* err);

    // The applications NAME picks, by the first rule above that picks any.
    static std::vector<platform::NotificationSettingsApp>
    matching(const std::vector<platform::NotificationSettingsApp>& apps, const std::string& name);
};

} // namespace pelmora
