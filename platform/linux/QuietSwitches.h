// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktops' do-not-disturb switches, and the choice of the desktop that the quiet
// switch and the per-application notification switches share.
//
// - GNOME: org.gnome.desktop.notifications `show-banners` in GSettings; quiet is
//   show-banners false. Usable as the GNOME notification store is (schema installed, a
//   backend that keeps its values); every read goes through a settings object of its own
//   after g_settings_sync().
// - KDE Plasma: the daemon's Inhibit/UnInhibit on org.freedesktop.Notifications, read
//   back through its `Inhibited` property. An inhibition belongs to the bus connection
//   that asked for it and ends when that connection closes, so the switch keeps its
//   cookie and its connection for as long as it lives, and can end only its own.
// - XFCE: xfconf channel xfce4-notifyd, property /do-not-disturb (a boolean; a missing
//   property reads as false), through org.xfce.Xfconf, which the bus starts on demand.
// - dunst: the daemon's own `paused` property of org.dunstproject.cmd0 on
//   /org/freedesktop/Notifications (what `dunstctl set-paused` writes).
//
// `busAddress` names the session bus to use; empty for the session's own.

#include "platform/QuietSwitch.h"

#include <memory>
#include <string>

namespace platform {

std::shared_ptr<QuietSwitch> makeGnomeQuietSwitch();
std::shared_ptr<QuietSwitch> makeKdeQuietSwitch(const std::string& busAddress = {});
std::shared_ptr<QuietSwitch> makeXfceQuietSwitch(const std::string& busAddress = {});
std::shared_ptr<QuietSwitch> makeDunstQuietSwitch(const std::string& busAddress = {});

enum class SessionDesktop { none, gnome, kde, xfce };

// XDG_CURRENT_DESKTOP's value ("ubuntu:GNOME"): the first entry that names a desktop
// with switches decides.
SessionDesktop desktopFromCurrentDesktop(const char* value);
// The desktop whose notification daemon gives `daemonName` for itself.
SessionDesktop desktopFromDaemon(std::string_view daemonName);
// The name GetServerInformation gives for the running notification daemon; empty without
// a bus or a daemon (none is started for the question).
std::string notificationDaemonName(const std::string& busAddress = {});

} // namespace platform
