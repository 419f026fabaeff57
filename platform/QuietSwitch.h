// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// QuietSwitch: the desktop's own do-not-disturb switch, where the desktop keeps it
// (GSettings on GNOME, xfconf on XFCE, the daemon itself on KDE Plasma and dunst).
//
// - desktop() names the desktop in the words a message shows ("GNOME", "dunst", …).
// - usable() tells whether the switch can be read and written at all now (its schema,
//   service or daemon is there). Nothing else is asked of a switch that is not usable.
// - quiet() reads the switch as the desktop holds it at this moment, never from a copy
//   kept here; none when it cannot be read.
// - setQuiet() writes the switch; false when the write was refused. True does not mean
//   the desktop holds the value: only a later quiet() tells that.
// - outlivesCaller() is false where the desktop ends a quiet period when the program that
//   asked for it exits (Plasma's inhibitions belong to the caller's bus connection): a
//   command that exits right after setting it would achieve nothing.
//
// The Linux implementations reach the system through GIO only, without Qt, so that the
// recorder (which loads no Qt) can end an expired period too. Calls come from one thread
// at a time.

#include <memory>
#include <optional>
#include <string_view>

namespace platform {

class QuietSwitch {
public:
    virtual ~QuietSwitch() = default;
    virtual std::string_view desktop() const = 0;
    virtual bool usable() = 0;
    virtual std::optional<bool> quiet() = 0;
    virtual bool setQuiet(bool quiet) = 0;
    virtual bool outlivesCaller() const { return true; }
};

// The switch of the running desktop, chosen as desktopNotificationSettingsStore()
// chooses, except that a running dunst decides first, whatever desktop the session
// names: dunst honours only its own pause. None where neither the desktop nor the
// notification daemon has a switch.
std::shared_ptr<QuietSwitch> desktopQuietSwitch();

} // namespace platform
