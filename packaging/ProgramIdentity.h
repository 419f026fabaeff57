// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who a program of the suite is, as the desktop sees it: its version, and the names and
// icon that tie its windows to its desktop entry. Each program's main() calls
//
//     kestrum::setProgramIdentity("vantrel");
//
// first, before any Qt application object exists, and answers --version with
// versionText(). The identity then holds for whatever application object the program
// creates later: a QCoreApplication in the headless modes, a QGuiApplication or
// QApplication for a window, which then also carries the program's icon.

#include <string>
#include <string_view>

namespace kestrum {

// The suite's version, from the build ("0.1.0").
std::string_view suiteVersion();

// What --version prints: "vantrel 0.1.0" and a line feed.
std::string versionText(std::string_view command);

// Names the process after `command` ("pelmora", "sorvane", "vantrel"): the application
// name and version, and the desktop file name, which Qt turns into the window class on
// X11 (WM_CLASS "vantrel", "vantrel", what the entry's StartupWMClass names) and into the
// app id on Wayland. A GUI application object created afterwards gets the program's icon
// (QGuiApplication::windowIcon(), also what a tray icon can show) as every window's icon.
// `command` must outlive the process (a string literal).
void setProgramIdentity(const char* command);

} // namespace kestrum
