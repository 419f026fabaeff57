// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop portal's file dialogs, where the session has a portal: the dialogs of the
// user's own desktop (GNOME's, KDE's…) in place of Qt's. Qt shows them through its
// "xdgdesktopportal" platform theme, which is chosen by QT_QPA_PLATFORMTHEME before the
// application object is made.

#include <string>

namespace platform {

// Whether the session bus at `busAddress` has the portal (org.freedesktop.portal.Desktop)
// running or can start it. False without a bus.
bool desktopPortalOnBus(const std::string& busAddress);

// Chooses the portal's platform theme when the session has a portal and Qt's theme
// plugin for it is installed, unless the user chose a theme (QT_QPA_PLATFORMTHEME);
// Qt's own dialogs otherwise. Returns whether the portal's dialogs were chosen. Call
// before the QApplication is made.
bool usePortalFileDialogsWhereAvailable();

} // namespace platform
