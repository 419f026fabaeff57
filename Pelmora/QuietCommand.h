// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "pelmora --quiet": the desktop's do-not-disturb switch from the command line.
//
//   --quiet [status] [--json]        tells whether quiet is on, and until when
//   --quiet on [--for 30m|1h|1h30m]  quiet on, with an end when --for is given
//   --quiet off                      quiet off
//
// An expired period of Pelmora's own is ended first, as at every start of Pelmora. Each
// change is read back from the desktop. --json prints the state (after the change) as
// JSON: available, desktop, quiet and until (ISO 8601 with the local offset, or null).
//
// Exit status: 0 when the state was read or the change read back, 1 when the desktop has
// no switch or the change failed (its text on standard error), 2 for arguments it does
// not understand. Needs neither a display nor Qt's application object.

#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/QuietSwitch.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class QuietCommand {
public:
    static constexpr std::string_view flag = "--quiet";

    // `arguments` are those after the flag; `quietSwitch` is the desktop's, or null.
    static int run(const std::vector<std::string>& arguments, platform::QuietSwitch* quietSwitch,
                   const platform::FileAccess& files, const platform::Clock& clock,
                   const std::string& applicationData, std::FILE* out, std::FILE* err);

    // "30m", "1h", "1h30m", "2d": from one minute to seven days; none for anything else.
    static std::optional<std::chrono::seconds> duration(std::string_view text);
};

} // namespace pelmora
