#pragma once
// "pelmora --system-notifications": the desktop's per-application notification switches
// from the command line, through the same controller and settings driver as the
// window, so the same rules (a name shared by two rows is not acted on; a change counts
// only once the switch reads back the wanted state) and the same texts apply.
//
//   --system-notifications [--json]   lists the applications and their state
//   --system-notifications off NAME   switches NAME's notifications off (on: on)
//
// Exit status: 0 for a listing or a confirmed change (also when the switch already was
// in the wanted state), 1 when the operation failed (its text on standard error), 2 for
// arguments it does not understand (a usage line on standard error). Needs no display:
// it runs on a QCoreApplication, made here when none exists yet.

#include "platform/AccessibilityClient.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

class SystemNotificationsCommand {
public:
    static constexpr std::string_view flag = "--system-notifications";

    // `arguments` are those after the flag.
    static int run(const std::vector<std::string>& arguments,
                   std::shared_ptr<platform::AccessibilityClient> client, std::FILE* out,
                   std::FILE* err);
};

} // namespace pelmora
