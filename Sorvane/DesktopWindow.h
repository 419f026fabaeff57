// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window program: the system's services for a DesktopView, and the window itself.
//
//     QApplication app(argc, argv);              // the folder picker is a widget dialog
//     return sorvane::runWindow(app);
//
// The window's QML lives in this library's module "Sorvane" (Main.qml); linking the
// library imports it, and kestrum::setupEngine() makes it and KestrumUI importable.

#include "Sorvane/DesktopView.h"

#include <QUrl>

class QGuiApplication;

namespace sorvane {

// The user's organizer and journal, locale, file manager and folder picker, the Desktop
// as the first folder. Needs a QApplication.
DesktopViewServices systemServices();

// The window's document.
QUrl mainWindowUrl();

// Opens the window and runs the event loop until it closes; the exit status.
int runWindow(QGuiApplication& app);

} // namespace sorvane
