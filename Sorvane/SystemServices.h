// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What Sorvane takes from this system: the Linux implementations of the locale, the
// type database and the clock, and the folders it works with. One instance serves the
// whole program; the Organizer it makes refers to it and must not outlive it.

#include "organizer-core/Organizer.h"
#include "platform/Clock.h"
#include "platform/linux/LinuxFileTypes.h"
#include "platform/linux/LinuxLocale.h"

#include <string>

namespace sorvane {

class SystemServices {
public:
    SystemServices() = default;
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    const platform::Locale& locale() const { return locale_; }
    const platform::FileTypes& fileTypes() const { return fileTypes_; }
    const platform::Clock& clock() const { return clock_; }

    // The engine over the user's journal.
    desktop::Organizer organizer() const;

    // "~/.local/share/Sorvane/History" (under $XDG_DATA_HOME where it is set).
    static std::string journalFolder();
    // The user's Desktop folder ($XDG_DESKTOP_DIR, else ~/Desktop).
    static std::string desktopFolder();
    // $HOME; empty when it is unset or not an absolute path.
    static std::string homeFolder();

private:
    platform::LinuxLocale locale_;
    platform::LinuxFileTypes fileTypes_;
    platform::SystemClock clock_;
};

} // namespace sorvane
